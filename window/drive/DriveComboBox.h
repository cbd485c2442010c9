// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>

// A place that can hold the game disc: a mounted volume, an optical drive (mounted or
// not), a folder that stands for a drive root, or a CD image file.
struct DriveRoot {
    enum class Kind { Optical, Removable, Fixed, Network, Folder, Image };
    DriveRoot(QString path = {}, QString label = {}, Kind kind = Kind::Fixed)
        : path(std::move(path)), label(std::move(label)), kind(kind)
    {
    }

    QString path;    // what a command reads: the mount point, folder, image file or device node
    QString label;   // the volume label (a network volume's remote), empty when there is none
    Kind kind = Kind::Fixed;
    QString device;  // the block device a volume is mounted from, or the optical drive's node
    // An optical drive is one place whether or not its disc is mounted: it is named and
    // told apart by its device, and its path follows the mount.
    bool opticalDrive = false;

    QString Key() const { return opticalDrive ? device : path; }
    bool operator==(const DriveRoot& other) const { return Key() == other.Key(); }
};

// What a look at a mount point found.
enum class MountPointAnswer { Folder, NotAFolder, Unknown };
// Looks at a mount point. It runs on a thread of the selector's own, never on the window
// thread, and may block for as long as the volume does.
using MountPointProbe = std::function<MountPointAnswer(const QString& mountPoint)>;
// The system's look: the type as the kernel has it cached (statx without a sync, so a
// network or FUSE volume needs not answer); Unknown when that fails.
MountPointAnswer StatMountPoint(const QString& mountPoint);

// Where the list of mounted volumes comes from. The real one reads the system's mount
// table and reports changes through `changed`; tests hand in a list they edit. Nothing
// here may touch a listed volume: a dead one would block the window.
class MountSource {
public:
    virtual ~MountSource() = default;
    virtual QList<DriveRoot> Volumes() = 0;
    // Starts watching; `changed` runs (on the window thread) whenever the table may have changed.
    virtual void Watch(std::function<void()> changed) = 0;
    // The volume holding `path`, whether or not Volumes() lists it.
    virtual DriveRoot VolumeOf(const QString& path);
    // How to find out whether a listed mount point is a folder.
    virtual MountPointProbe Probe() { return StatMountPoint; }
};
std::unique_ptr<MountSource> SystemMountSource();

// An optical drive as udev describes it, whether or not a disc is in.
struct OpticalDrive {
    QString device;        // the device node, "/dev/sr0"
    QString label;         // the disc's volume label, empty without a disc or a label
    bool hasDisc = false;
};

// Where the optical drives come from: udev on the running system, a list in tests.
// Nothing here opens a drive: one spinning up can take seconds.
class OpticalDriveSource {
public:
    virtual ~OpticalDriveSource() = default;
    virtual QList<OpticalDrive> Drives() = 0;
    // Starts watching; `changed` runs (on the window thread) when a disc or a drive may have
    // come or gone.
    virtual void Watch(std::function<void()> changed) = 0;
};
std::unique_ptr<OpticalDriveSource> SystemOpticalDrives();

class MountPointCheck;
class QFontMetrics;

// `text` shortened to `width` with "…" in the middle, keeping its last path component
// whole where that fits ("/home/us…/demo-disc"), else its end.
QString ShortenedPath(const QString& text, const QFontMetrics& metrics, int width);

// The drive selector: the optical drives and the mounted volumes, then the folders and
// images the user added, then "フォルダを指定..." and "ディスクイメージを指定...", which open
// the choosers.
//
// The list comes from the mount table and udev alone. Whether a mount point is a folder is
// found out on threads of the selector's own; a late answer only drops an item that is
// not one. Only the chosen place is ever read, by the command that the user runs.
//
// The choosers open only when the user picks their item in the open list. Stepping with
// the wheel or the arrow keys on the closed box stops at the last place, so browsing the
// drives never pops up a dialog.
class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    // The system's mount table and optical drives.
    explicit TDriveComboBox(QWidget* parent = nullptr);
    // The volumes of `mounts`, and the drives of `drives` when given.
    TDriveComboBox(std::unique_ptr<MountSource> mounts, QWidget* parent);
    TDriveComboBox(std::unique_ptr<MountSource> mounts, std::unique_ptr<OpticalDriveSource> drives, QWidget* parent);
    ~TDriveComboBox() override;

    // Replaces the mount source (tests); lists its volumes at once and follows its changes.
    void SetMountSource(std::unique_ptr<MountSource> source);

    // The drive root of the chosen item, as a native path: the mount point of a mounted
    // disc, else the drive's device node, or the folder or image. Empty only when nothing
    // is chosen.
    std::string Drive() const;
    // Adds `root` (a folder or image) if it is not listed yet, and selects it. A path that
    // is a listed place's mount point or device selects that place instead.
    void SelectRoot(const DriveRoot& root);
    // Chooses `path` as the two choosers would: a folder, or else an image file or device
    // node. A relative path is taken from the current folder.
    void ChoosePath(const QString& path);
    // Re-reads the volumes; the chosen item stays chosen, even when its volume went away.
    void Refresh();

    // The chosen place as a whole.
    DriveRoot Chosen() const { return chosen_; }
    // What the item of `root` says in full: its path or device and its label; the tooltip
    // of the item in the open list.
    static QString FullText(const DriveRoot& root);
    // What the closed box shows of the chosen item: a text too long for it is shortened in
    // the middle with "…", so that its end, which tells places apart, stays in view.
    QString ShownText() const;

    void showPopup() override;

    static QString FolderChooserText();
    static QString ImageChooserText();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum class ItemRole { Place, ChooseFolder, ChooseImage };

    void Rebuild();
    void RefreshDrives();
    void FollowChecks();
    void Choose(const QString& path, DriveRoot::Kind missing);
    QList<DriveRoot> ListedVolumes() const;
    DriveRoot Joined(const DriveRoot& volume) const;
    int FindPlace(const DriveRoot& root) const;
    void ShowChosen();
    ItemRole RoleAt(int index) const;
    void OnCurrentIndexChanged(int index);
    void OnActivated(int index);
    QString AskForFolder();
    QString AskForImage();

    std::unique_ptr<MountSource> source_;
    std::unique_ptr<OpticalDriveSource> drives_;
    MountPointCheck* check_ = nullptr;
    QList<DriveRoot> volumes_;        // as the mount source listed them last
    QList<OpticalDrive> opticals_;    // as the drive source listed them last
    DriveRoot home_;                  // the current directory's volume, always listed
    QList<DriveRoot> added_;          // folders and images, in the order they were chosen
    QList<DriveRoot> places_;         // what the items before the separator and choosers stand for
    DriveRoot chosen_;
    bool stepping_ = false;           // inside a key or wheel step on the closed box
};
