// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriveComboBox.h"

#include "Dialogs.h"
#include "DrivePlaces.h"
#include "MountPointCheck.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QPaintEvent>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>

#include <algorithm>

namespace {

QIcon IconFor(DriveRoot::Kind kind, const QStyle* style)
{
    const auto themed = [style](const char* name, QStyle::StandardPixmap fallback) {
        return QIcon::fromTheme(QLatin1String(name), style->standardIcon(fallback));
    };
    switch (kind) {
    case DriveRoot::Kind::Optical:
        return themed("drive-optical", QStyle::SP_DriveCDIcon);
    case DriveRoot::Kind::Removable:
        return themed("drive-removable-media", QStyle::SP_DriveFDIcon);
    case DriveRoot::Kind::Network:
        return themed("folder-remote", QStyle::SP_DriveNetIcon);
    case DriveRoot::Kind::Folder:
        return themed("folder", QStyle::SP_DirIcon);
    case DriveRoot::Kind::Image:
        return themed("media-optical", QStyle::SP_DriveCDIcon);
    case DriveRoot::Kind::Fixed:
        break;
    }
    return themed("drive-harddisk", QStyle::SP_DriveHDIcon);
}

QString WithLabel(const QString& text, const QString& label)
{
    return label.isEmpty() ? text : text + QLatin1String(" [") + label + QLatin1Char(']');
}

// What the item says: an optical drive by its device, an image by its file name.
QString TextOf(const DriveRoot& root)
{
    if (root.kind == DriveRoot::Kind::Image)
        return QFileInfo(root.path).fileName();
    return WithLabel(root.opticalDrive ? root.device : root.path, root.label);
}

bool SameRoots(const QList<DriveRoot>& a, const QList<DriveRoot>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const DriveRoot& x, const DriveRoot& y) {
        return x.path == y.path && x.label == y.label && x.kind == y.kind && x.device == y.device &&
               x.opticalDrive == y.opticalDrive;
    });
}

// The item of an optical drive: at its mount point while its disc is mounted there, else
// at its device node.
DriveRoot DriveItem(const OpticalDrive& drive, const DriveRoot* mounted)
{
    DriveRoot item;
    item.kind = DriveRoot::Kind::Optical;
    item.device = drive.device;
    item.opticalDrive = true;
    item.path = mounted ? mounted->path : drive.device;
    item.label = drive.hasDisc ? drive.label : QString();
    if (item.label.isEmpty() && mounted)
        item.label = mounted->label;
    return item;
}

bool LooksLikeImageName(const QString& path)
{
    return DrivePlaces::LooksLikeImageName(QFile::encodeName(path).toStdString());
}

DriveRoot StorageVolumeOf(const QString& path)
{
    const QStorageInfo volume(path);
    return {volume.rootPath(), volume.name(), DriveRoot::Kind::Fixed};
}

}  // namespace

DriveRoot MountSource::VolumeOf(const QString& path)
{
    return StorageVolumeOf(path);
}

QString TDriveComboBox::FolderChooserText()
{
    return QString::fromUtf8(DrivePlaces::kFolderChooserItem);
}

QString TDriveComboBox::ImageChooserText()
{
    return QString::fromUtf8(DrivePlaces::kImageChooserItem);
}

TDriveComboBox::TDriveComboBox(QWidget* parent) : TDriveComboBox(SystemMountSource(), SystemOpticalDrives(), parent) {}

TDriveComboBox::TDriveComboBox(std::unique_ptr<MountSource> mounts, QWidget* parent)
    : TDriveComboBox(std::move(mounts), nullptr, parent)
{
}

TDriveComboBox::TDriveComboBox(std::unique_ptr<MountSource> mounts, std::unique_ptr<OpticalDriveSource> drives,
                               QWidget* parent)
    : QComboBox(parent), drives_(std::move(drives)), check_(new MountPointCheck(this))
{
    connect(this, &QComboBox::currentIndexChanged, this, &TDriveComboBox::OnCurrentIndexChanged);
    connect(this, &QComboBox::activated, this, &TDriveComboBox::OnActivated);
    connect(check_, &MountPointCheck::Answered, this, &TDriveComboBox::Rebuild);
    // A list wider than the screen keeps both ends of its paths in view.
    view()->setTextElideMode(Qt::ElideMiddle);

    // The current directory's volume, whatever the filter thinks of it: a command has a
    // drive from the start. The user chose it by starting there, so it may be looked at.
    home_ = mounts ? mounts->VolumeOf(QDir::currentPath()) : StorageVolumeOf(QDir::currentPath());
    chosen_ = home_;
    if (drives_) {
        opticals_ = drives_->Drives();
        drives_->Watch([this] { RefreshDrives(); });
    }
    SetMountSource(std::move(mounts));
}

TDriveComboBox::~TDriveComboBox() = default;

void TDriveComboBox::SetMountSource(std::unique_ptr<MountSource> source)
{
    source_ = std::move(source);
    volumes_.clear();
    if (source_) {
        source_->Watch([this] { Refresh(); });
        Refresh();
    } else {
        Rebuild();
    }
}

std::string TDriveComboBox::Drive() const
{
    return QFile::encodeName(chosen_.path).toStdString();
}

void TDriveComboBox::SelectRoot(const DriveRoot& root)
{
    DriveRoot place = root;
    place.path = QDir::cleanPath(place.path);
    if (place.path.isEmpty())
        return;
    const int listed = FindPlace(place);
    if (listed >= 0) {
        setCurrentIndex(listed);
        return;
    }
    added_.append(place);
    chosen_ = place;
    Rebuild();
}

void TDriveComboBox::ChoosePath(const QString& path)
{
    Choose(path, LooksLikeImageName(path) ? DriveRoot::Kind::Image : DriveRoot::Kind::Folder);
}

// The user named this place, so it may be looked at: a folder is read as files, anything
// else (an image, a device) by the image reader. `missing` is the kind of a path that is
// not there (yet): the command will say so.
void TDriveComboBox::Choose(const QString& path, DriveRoot::Kind missing)
{
    if (path.isEmpty())
        return;
    QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // /dev/cdrom and the like name the drive that udev lists by its own node.
    if (absolute.startsWith(QLatin1String("/dev/"))) {
        const QString canonical = QFileInfo(absolute).canonicalFilePath();
        if (!canonical.isEmpty())
            absolute = canonical;
    }
    const QFileInfo info(absolute);
    const DriveRoot::Kind kind = info.isDir() ? DriveRoot::Kind::Folder
                                 : info.exists() ? DriveRoot::Kind::Image
                                                 : missing;
    SelectRoot({absolute, QString(), kind});
}

void TDriveComboBox::Refresh()
{
    if (!source_)
        return;
    volumes_ = source_->Volumes();
    FollowChecks();
    Rebuild();
}

void TDriveComboBox::RefreshDrives()
{
    opticals_ = drives_ ? drives_->Drives() : QList<OpticalDrive>();
    FollowChecks();
    Rebuild();
}

// The mount points of the listed volumes are looked at off the window thread; a disc in
// an optical drive needs no look.
void TDriveComboBox::FollowChecks()
{
    if (!source_)
        return;
    QList<DriveRoot> looked;
    for (const DriveRoot& volume : std::as_const(volumes_)) {
        if (!Joined(volume).opticalDrive)
            looked.append(volume);
    }
    check_->Follow(looked, source_->Probe());
}

// The volume as it is listed: a mount of an optical drive's disc is that drive's item.
DriveRoot TDriveComboBox::Joined(const DriveRoot& volume) const
{
    if (volume.opticalDrive || volume.device.isEmpty())
        return volume;
    for (const OpticalDrive& drive : opticals_) {
        if (drive.device == volume.device)
            return DriveItem(drive, &volume);
    }
    return volume;
}

// Every optical drive, then the volumes that are not one of their discs and have not
// turned out to be something other than a folder.
QList<DriveRoot> TDriveComboBox::ListedVolumes() const
{
    QList<DriveRoot> listed;
    for (const OpticalDrive& drive : opticals_) {
        const DriveRoot* mounted = nullptr;
        for (const DriveRoot& volume : volumes_) {
            if (volume.device == drive.device)
                mounted = &volume;  // the last mount of the disc covers the earlier ones
        }
        const DriveRoot item = DriveItem(drive, mounted);
        if (!listed.contains(item))
            listed.append(item);
    }
    for (const DriveRoot& volume : volumes_) {
        if (Joined(volume).opticalDrive || listed.contains(volume))
            continue;
        if (check_->NotAFolder(volume) && !(volume == chosen_) && !(volume == home_))
            continue;
        listed.append(volume);
    }
    return listed;
}

int TDriveComboBox::FindPlace(const DriveRoot& root) const
{
    const int same = places_.indexOf(root);
    if (same >= 0)
        return same;
    for (int i = 0; i < places_.size(); ++i) {
        if (places_[i].path == root.path || (places_[i].opticalDrive && places_[i].device == root.path))
            return i;
    }
    return -1;
}

void TDriveComboBox::Rebuild()
{
    QList<DriveRoot> places = ListedVolumes();
    const auto keep = [&places](const DriveRoot& root) {
        if (!root.path.isEmpty() && !places.contains(root))
            places.append(root);
    };
    keep(Joined(home_));
    // A chosen volume that went away stays until the user picks another place.
    if (!added_.contains(chosen_)) {
        chosen_ = Joined(chosen_);
        keep(chosen_);
    }
    std::sort(places.begin(), places.end(),
              [](const DriveRoot& a, const DriveRoot& b) { return a.Key() < b.Key(); });
    for (const DriveRoot& root : std::as_const(added_)) {
        if (!places.contains(root))
            places.append(root);
    }
    // The chosen drive follows its disc: mounted, it is read at the mount point.
    const int chosenAt = places.indexOf(chosen_);
    if (chosenAt >= 0)
        chosen_ = places[chosenAt];

    // The choice does not change with the list, so nobody outside hears of the rebuild.
    const QSignalBlocker blocker(this);
    if (SameRoots(places, places_) && count() == places_.size() + 3) {
        ShowChosen();
        return;
    }
    clear();
    places_ = places;
    for (const DriveRoot& root : std::as_const(places_)) {
        addItem(IconFor(root.kind, style()), TextOf(root), root.Key());
        setItemData(count() - 1, FullText(root), Qt::ToolTipRole);
    }
    insertSeparator(count());
    addItem(QIcon::fromTheme(QStringLiteral("folder-open"), style()->standardIcon(QStyle::SP_DirOpenIcon)),
            FolderChooserText());
    addItem(IconFor(DriveRoot::Kind::Image, style()), ImageChooserText());
    ShowChosen();
}

QString TDriveComboBox::FullText(const DriveRoot& root)
{
    if (!root.opticalDrive)
        return WithLabel(root.path, root.label);
    QString text = WithLabel(root.device, root.label);
    if (root.path != root.device)
        text += QLatin1Char('\n') + root.path;
    return text;
}

void TDriveComboBox::ShowChosen()
{
    setCurrentIndex(places_.indexOf(chosen_));
}

TDriveComboBox::ItemRole TDriveComboBox::RoleAt(int index) const
{
    // The separator before the choosers sits at places_.size().
    if (index == places_.size() + 1)
        return ItemRole::ChooseFolder;
    if (index == places_.size() + 2)
        return ItemRole::ChooseImage;
    return ItemRole::Place;
}

void TDriveComboBox::OnCurrentIndexChanged(int index)
{
    if (index >= 0 && index < places_.size()) {
        chosen_ = places_[index];
        return;
    }
    // A pick in the list reaches OnActivated right after this and handles the chooser;
    // any other way onto one (a program setting the index) must not leave it showing.
    QTimer::singleShot(0, this, [this] {
        if (RoleAt(currentIndex()) != ItemRole::Place)
            ShowChosen();
    });
}

void TDriveComboBox::OnActivated(int index)
{
    const ItemRole role = RoleAt(index);
    if (role == ItemRole::Place)
        return;
    // The box goes on showing the chosen place while the chooser is open, so a cancel
    // needs nothing more.
    ShowChosen();
    if (stepping_)
        return;
    if (role == ItemRole::ChooseFolder)
        Choose(AskForFolder(), DriveRoot::Kind::Folder);
    else
        Choose(AskForImage(), DriveRoot::Kind::Image);
}

QString TDriveComboBox::AskForFolder()
{
    return CurrentDialogs().ExistingFolder(this, QString::fromUtf8(DrivePlaces::kFolderChooserTitle));
}

QString TDriveComboBox::AskForImage()
{
    const QString filter = QString::fromUtf8(DrivePlaces::kImageFilterName) + QLatin1String(" (") +
                           QString::fromStdString(DrivePlaces::ImagePatterns(" ")) + QLatin1String(");;") +
                           QString::fromUtf8(DrivePlaces::kAllFilesFilterName) + QLatin1String(" (*)");
    return CurrentDialogs().OpenFile(this, QString::fromUtf8(DrivePlaces::kImageChooserTitle), filter);
}

// On the closed box, Qt reports a step of the wheel or the keys as an activation; one that
// lands on a chooser puts the chosen place back instead of opening a dialog.
void TDriveComboBox::keyPressEvent(QKeyEvent* event)
{
    const QScopedValueRollback<bool> step(stepping_, true);
    QComboBox::keyPressEvent(event);
}

void TDriveComboBox::wheelEvent(QWheelEvent* event)
{
    const QScopedValueRollback<bool> step(stepping_, true);
    QComboBox::wheelEvent(event);
}

QString TDriveComboBox::ShownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    int room = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
    room -= 2;  // the label's margin
    if (!option.currentIcon.isNull())
        room -= option.iconSize.width() + 4;  // the icon and its gap
    return ShortenedPath(option.currentText, fontMetrics(), qMax(0, room));
}

// A path too long for `width` keeps its last part whole ("/tmp/…/demo-disc") and as much of
// its start as fits, or that part alone ("…demo-disc"); where not even that fits, its end.
// Qt's elision never cuts a letter apart.
QString ShortenedPath(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const int slash = text.lastIndexOf(QLatin1Char('/'), -2);
    if (slash < 0)
        return metrics.elidedText(text, Qt::ElideMiddle, width);
    const QString last = text.mid(slash);
    const int room = width - metrics.horizontalAdvance(last);
    const QString head = room > 0 ? metrics.elidedText(text.left(slash), Qt::ElideRight, room) : QString();
    if (!head.isEmpty() && metrics.horizontalAdvance(head + last) <= width)
        return head + last;
    const QString name = QChar(0x2026) + last.mid(1);  // the last part whole, without its slash
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    return metrics.elidedText(text, Qt::ElideLeft, width);
}

// The open list is as wide as its longest item, as far as the screen allows; longer ones
// are shortened in the middle, and every item has its whole text as tooltip.
void TDriveComboBox::showPopup()
{
    const int scrollBar = view()->verticalScrollBar()->sizeHint().width();
    const int wanted = view()->sizeHintForColumn(0) + 2 * view()->frameWidth() + scrollBar;
    view()->setMinimumWidth(qMin(wanted, screen()->availableGeometry().width()));
    QComboBox::showPopup();
}

// The style would cut a long text at the right edge, even in the middle of a letter.
void TDriveComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = ShownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
