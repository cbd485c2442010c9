// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QMap>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

#include "ArchiveFixture.h"
#include "DriveComboBox.h"
#include "RadioGroup.h"
#include "RecordingDialogs.h"
#include "TextLines.h"
#include "Unit1.h"

namespace {

// Short form for turning a UTF-8 literal into a QString.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The ten controls that a pass locks, then those it never locks.
const QStringList kLockable = {"Button3", "Edit1",   "Label4",  "DriveComboBox1", "Label2",
                               "ListBox1", "Label1", "Button2", "Button1",        "RadioGroup1"};
const QStringList kNeverLocked = {"Button4", "Label3", "Bevel1", "ProgressBar1"};

}  // namespace

// Each test gets a fresh RecordingDialogs, made before the form and destroyed after it. The tests
// read from it the boxes, choosers and starting folders that the form asked for.
class FormTests : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RecordingDialogs> dialogs;
    std::unique_ptr<TForm1> form;

    // Finds a control by object name anywhere below the form.
    QWidget* Control(const QString& name) { return form->findChild<QWidget*>(name); }
    // The designed sizes are taken as units at 120 dpi. At 96 dpi the factor is 0.8, so the
    // designed 348x307 becomes 278x246 (278.4 and 245.6 rounded).
    double Scale() { return form->logicalDpiY() / 120.0; }
    // Rounds x, y, width and height each on its own, not the right and bottom edges. For example,
    // at 0.8 the rectangle (8, 32, 145, 21) becomes (6, 26, 116, 17).
    QRect Scaled(const QRect& r)
    {
        const double s = Scale();
        return QRect(qRound(r.x() * s), qRound(r.y() * s), qRound(r.width() * s), qRound(r.height() * s));
    }

private slots:
    // The dialogs are made first so that they are in place while the form is built. cleanup drops
    // them in the reverse order.
    void init()
    {
        dialogs = std::make_unique<RecordingDialogs>();
        form = std::make_unique<TForm1>();
    }
    void cleanup()
    {
        form.reset();
        dialogs.reset();
    }

    void startsReadyWithNothingChosen()
    {
        // The global Form1 must point at the form just constructed.
        QCOMPARE(Form1, form.get());
        QCOMPARE(form->windowTitle(), U("ミルドア動画分割"));
        QCOMPARE(form->Label3->text(), U("処理の設定をして下さい..."));
        QCOMPARE(form->ListBox1->count(), 0);
        // ItemIndex -1 means no disc is chosen, and neither of the two buttons may be checked.
        QCOMPARE(form->RadioGroup1->ItemIndex(), -1);
        QVERIFY(!form->RadioGroup1->Button(0)->isChecked());
        QVERIFY(!form->RadioGroup1->Button(1)->isChecked());
        QVERIFY(form->Edit1->text().endsWith('/'));
        // All fourteen named controls start enabled.
        for (const QString& name : kLockable + kNeverLocked) QVERIFY2(Control(name)->isEnabled(), qPrintable(name));

        QCOMPARE(form->ProgressBar1->minimum(), 0);
        QCOMPARE(form->ProgressBar1->maximum(), 100);
        QCOMPARE(form->ProgressBar1->value(), 0);
        QVERIFY(!form->ProgressBar1->isTextVisible());
        QCOMPARE(form->ListBox1->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(dialogs->boxes.isEmpty());
    }

    // A new account's home folder, made afresh for each row. `made` lists what lies in it:
    // "NAME/" a folder, "NAME" a file. `userDocuments` is the documents folder named in the
    // user's folder settings (empty: no settings). `field` is the field's text after the home.
    void outputFieldStartsInTheDocumentsFolderOnlyWhenItIsThere_data()
    {
        QTest::addColumn<QStringList>("made");
        QTest::addColumn<QString>("userDocuments");
        QTest::addColumn<QString>("field");
        QTest::newRow("the documents folder is there") << QStringList{"Documents/"} << QString() << "/Documents/";
        QTest::newRow("a new account without one") << QStringList{} << QString() << "/";
        QTest::newRow("a file where the folder would be") << QStringList{"Documents"} << QString() << "/";
        QTest::newRow("the user's own documents folder")
            << QStringList{U("文書/"), "Documents/"} << U("文書") << U("/文書/");
        QTest::newRow("the user's documents folder is gone") << QStringList{"Documents/"} << U("文書") << "/";
    }
    void outputFieldStartsInTheDocumentsFolderOnlyWhenItIsThere()
    {
        QFETCH(QStringList, made);
        QFETCH(QString, userDocuments);
        QFETCH(QString, field);

        // A temporary directory stands in as HOME. The folders and files named in `made` are
        // created inside it: a trailing "/" makes a folder, anything else an empty file.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QDir folder(home.path());
        for (const QString& name : made) {
            if (name.endsWith('/')) QVERIFY(folder.mkpath(name));
            else QVERIFY(QFile(folder.filePath(name)).open(QIODevice::WriteOnly));
        }
        // The config folder is made even without a settings file, so XDG_CONFIG_HOME always points
        // at a real folder.
        QVERIFY(folder.mkpath(".config"));
        if (!userDocuments.isEmpty()) {
            QFile settings(folder.filePath(".config/user-dirs.dirs"));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            // Writes a single XDG_DOCUMENTS_DIR line with a quoted path relative to $HOME, for
            // example XDG_DOCUMENTS_DIR="$HOME/文書".
            settings.write(("XDG_DOCUMENTS_DIR=\"$HOME/" + userDocuments + "\"\n").toUtf8());
        }
        // The form reads the environment while it is constructed, so HOME and XDG_CONFIG_HOME are
        // swapped only around constructing `fresh`, then put back.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(".config")));
        const TForm1 fresh;
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        // qputenv with an empty value leaves the variable set but empty. An XDG_CONFIG_HOME that
        // was unset or empty before is therefore removed again.
        if (oldConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME");

        // The expected field is the home path plus the row's suffix. For example, with Documents
        // present it is home + "/Documents/"; with no documents folder it is home + "/".
        QCOMPARE(fresh.Edit1->text(), home.path() + field);
    }

    void sizeIsFixedAndOnlyMinimisable()
    {
        QCOMPARE(form->size(), Scaled(QRect(0, 0, 348, 307)).size());
        if (form->logicalDpiY() == 96) QCOMPARE(form->size(), QSize(278, 246));
        // A fixed size means the minimum and the maximum both equal the current size.
        QCOMPARE(form->minimumSize(), form->size());
        QCOMPARE(form->maximumSize(), form->size());
        // Minimise and close are offered, but maximise is not.
        QVERIFY(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(form->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    }

    void fontIsTheDesignedGothicScaled()
    {
        const QFont font = form->font();
        // The family list is tried in order, so the later names serve as fallbacks when the first
        // font is absent.
        QCOMPARE(font.families(), (QStringList{U("ＭＳ Ｐゴシック"), "IPAPGothic", "Noto Sans CJK JP"}));
        // The designed 15 pixels at 120 dpi are scaled, for example to 12 at 96 dpi.
        QCOMPARE(font.pixelSize(), qRound(15 * Scale()));
        // A button is expected to carry the same font as the form.
        QCOMPARE(form->Button1->font(), font);
    }

    void controlsSitWhereDesignedScaledToTheScreen_data()
    {
        QTest::addColumn<QString>("name");
        // Each designed rectangle is in 120-dpi units and is scaled before comparing.
        QTest::addColumn<QRect>("designed");
        QTest::newRow("drive selector") << "DriveComboBox1" << QRect(8, 32, 145, 21);
        QTest::newRow("movie list") << "ListBox1" << QRect(160, 32, 185, 177);
        QTest::newRow("disc selector") << "RadioGroup1" << QRect(8, 64, 145, 65);
        QTest::newRow("split all") << "Button1" << QRect(8, 136, 145, 33);
        QTest::newRow("split selected") << "Button2" << QRect(8, 176, 145, 33);
        QTest::newRow("progress bar") << "ProgressBar1" << QRect(8, 280, 337, 25);
        QTest::newRow("browse") << "Button3" << QRect(280, 216, 65, 25);
        QTest::newRow("output field") << "Edit1" << QRect(56, 216, 217, 23);
        QTest::newRow("about") << "Button4" << QRect(280, 8, 65, 22);
        QTest::newRow("bevel") << "Bevel1" << QRect(8, 248, 337, 26);
    }
    void controlsSitWhereDesignedScaledToTheScreen()
    {
        QFETCH(QString, name);
        QFETCH(QRect, designed);
        QCOMPARE(Control(name)->geometry(), Scaled(designed));
    }

    void textsAreNotClipped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("designedTopLeft");
        QTest::newRow("drive label") << "Label1" << QPoint(8, 16);
        QTest::newRow("list label") << "Label2" << QPoint(160, 16);
        QTest::newRow("output label") << "Label4" << QPoint(8, 216);
        QTest::newRow("split all") << "Button1" << QPoint(8, 136);
        QTest::newRow("split selected") << "Button2" << QPoint(8, 176);
        QTest::newRow("browse") << "Button3" << QPoint(280, 216);
        QTest::newRow("about") << "Button4" << QPoint(280, 8);
    }
    void textsAreNotClipped()
    {
        QFETCH(QString, name);
        QFETCH(QPoint, designedTopLeft);
        QWidget* control = Control(name);
        // A rectangle with an empty size is used only to scale the designed top-left point.
        QCOMPARE(control->pos(), Scaled(QRect(designedTopLeft, QSize())).topLeft());
        const QString text = control->property("text").toString();
        // The text's bounding width and the font's line height must both fit inside the control.
        // Otherwise the failure message gives the needed size and the size the control has.
        const QRect needed = control->fontMetrics().boundingRect(text);
        QVERIFY2(needed.width() <= control->width() && control->fontMetrics().height() <= control->height(),
                 qPrintable(QString("%1 needs %2x%3, has %4x%5")
                                .arg(text)
                                .arg(needed.width())
                                .arg(control->fontMetrics().height())
                                .arg(control->width())
                                .arg(control->height())));
    }

    void onlyTheSelectorsHaveHints_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hint");
        QTest::newRow("drive selector") << "DriveComboBox1" << U("ゲームCDの入っているドライブを選択して下さい");
        QTest::newRow("disc selector") << "RadioGroup1" << U("ターゲットのDISCを選択して下さい");
        // Every control other than the two selectors must have an empty hint.
        for (const QString& name : QStringList{"Label1", "Label2", "Label3", "Label4", "ListBox1", "Button1",
                                               "Button2", "Button3", "Button4", "Edit1", "ProgressBar1", "Bevel1"}) {
            QTest::newRow(qPrintable(name)) << name << QString();
        }
    }
    void onlyTheSelectorsHaveHints()
    {
        QFETCH(QString, name);
        QFETCH(QString, hint);
        QCOMPARE(Control(name)->toolTip(), hint);
    }

    void tabGoesThroughTheControlsInTheirOrder()
    {
        QStringList order;
        QWidget* widget = form->DriveComboBox1;
        // Walks the whole focus chain once, starting and ending at the drive selector. Only
        // enabled widgets that take Tab focus are kept.
        do {
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled()) {
                QString name = widget->objectName();
                // Buttons inside the radio group are reported as RadioGroup1. Consecutive repeats
                // are merged, so the group appears once however many of its buttons are in the
                // chain.
                if (widget->parentWidget() == form->RadioGroup1) name = "RadioGroup1";
                if (order.isEmpty() || order.last() != name) order << name;
            }
            widget = widget->nextInFocusChain();
        } while (widget != form->DriveComboBox1);
        QCOMPARE(order, (QStringList{"DriveComboBox1", "ListBox1", "RadioGroup1", "Button1", "Button2", "Button3",
                                     "Edit1", "Button4"}));
    }

    // Starting from `from`, each step is a key: "Tab", "Backtab", "Down" or "Up".
    void tabAndArrowsChooseADisc_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("disc");
        // Tab into the group only focuses a button and checks nothing. The arrows then move the
        // check, and Down at the last button stays there instead of wrapping.
        QTest::newRow("Tab lands on a button and selects nothing") << "ListBox1" << QStringList{"Tab"} << "DISC1" << -1;
        QTest::newRow("Down from there selects DISC2") << "ListBox1" << QStringList{"Tab", "Down"} << "DISC2" << 1;
        QTest::newRow("Up from there selects DISC1") << "ListBox1" << QStringList{"Tab", "Up"} << "DISC1" << 0;
        QTest::newRow("Down then Up selects DISC1") << "ListBox1" << QStringList{"Tab", "Down", "Up"} << "DISC1" << 0;
        QTest::newRow("Down at the last button keeps it")
            << "ListBox1" << QStringList{"Tab", "Down", "Down"} << "DISC2" << 1;
        QTest::newRow("Backtab lands on a button that Up selects")
            << "Button1" << QStringList{"Backtab", "Up"} << "DISC1" << 0;
        QTest::newRow("Tab goes on to split all") << "ListBox1" << QStringList{"Tab", "Tab"} << "Button1" << -1;
    }
    void tabAndArrowsChooseADisc()
    {
        QFETCH(QString, from);
        QFETCH(QStringList, keys);
        QFETCH(QString, focused);
        QFETCH(int, disc);
        // The window must be shown and active before key clicks can move focus.
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        Control(from)->setFocus();

        const QMap<QString, Qt::Key> named{
            {"Tab", Qt::Key_Tab}, {"Backtab", Qt::Key_Backtab}, {"Down", Qt::Key_Down}, {"Up", Qt::Key_Up}};
        // Each key goes to whichever widget has focus at that moment, so focus moves step by step.
        for (const QString& key : keys) QTest::keyClick(QApplication::focusWidget(), named[key]);

        QWidget* focus = QApplication::focusWidget();
        const auto* radio = qobject_cast<QRadioButton*>(focus);
        // When a radio button holds focus it is named by its text, such as DISC1; any other widget
        // is named by its object name.
        QCOMPARE(radio != nullptr ? radio->text() : focus->objectName(), focused);
        QCOMPARE(form->RadioGroup1->ItemIndex(), disc);
        // Disc numbers start at 1 and ItemIndex at 0, so index 1 loads disc 2's movies. With
        // nothing chosen the list stays empty.
        QCOMPARE(form->ListBox1->count(), disc < 0 ? 0 : MovieCount(disc + 1));
    }

    // What opened, each box as "box|caption" and each chooser as "folder|title".
    void enterPressesTheFocusedPushButton_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<QStringList>("opened");
        const QStringList about{U("box|バージョン情報")};
        // Both Return and the keypad's Enter press the focused push button.
        QTest::newRow("Enter on About") << "Button4" << int(Qt::Key_Return) << false << about;
        QTest::newRow("the keypad's Enter on About") << "Button4" << int(Qt::Key_Enter) << false << about;
        QTest::newRow("Enter on browse") << "Button3" << int(Qt::Key_Return) << false
                                         << QStringList{U("folder|出力先のフォルダを選択して下さい")};
        // The output field is cleared first, and with it empty each split button opens a single
        // box with this caption.
        QTest::newRow("Enter on split all") << "Button1" << int(Qt::Key_Return) << false << QStringList{U("box|警告！")};
        QTest::newRow("the keypad's Enter on split selected")
            << "Button2" << int(Qt::Key_Enter) << false << QStringList{U("box|警告！")};
        // A repeated press opens nothing. Neither does Enter in the output field or in the movie
        // list.
        QTest::newRow("a held key's repeats press nothing") << "Button4" << int(Qt::Key_Return) << true << QStringList{};
        QTest::newRow("Enter in the output field") << "Edit1" << int(Qt::Key_Return) << false << QStringList{};
        QTest::newRow("Enter in the movie list") << "ListBox1" << int(Qt::Key_Enter) << false << QStringList{};
    }
    void enterPressesTheFocusedPushButton()
    {
        QFETCH(QString, focused);
        QFETCH(int, key);
        QFETCH(bool, repeat);
        QFETCH(QStringList, opened);
        // Clearing the field lets each row start from the same empty output folder.
        form->Edit1->clear();
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        Control(focused)->setFocus();

        // The keypad's Enter is sent with KeypadModifier, as a real keyboard sends it.
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        if (repeat) {
            // A single hand-built press marked as autorepeat, with no matching release, stands for
            // the repeats of a held key.
            QKeyEvent press(QEvent::KeyPress, key, modifiers, "\r", true);
            QApplication::sendEvent(Control(focused), &press);
        } else {
            QTest::keyClick(Control(focused), Qt::Key(key), modifiers);
        }

        // Choosers are listed before boxes, and each row's expected list follows that order.
        QStringList seen = dialogs->choosers;
        for (const auto& box : dialogs->boxes) seen << "box|" + box.caption;
        QCOMPARE(seen, opened);
    }

    void ctrlQClosesTheWindow()
    {
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // Ctrl+Q is sent to the movie list rather than the window, and it must still close the
        // window.
        QTest::keyClick(form->ListBox1, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!form->isVisible());
    }

    void lockingDisablesTheTenInputControlsOnly()
    {
        // Locking disables exactly the ten controls in kLockable and leaves the other four
        // enabled. Unlocking brings all fourteen back.
        form->LockControls(true);
        for (const QString& name : kLockable) QVERIFY2(!Control(name)->isEnabled(), qPrintable(name));
        for (const QString& name : kNeverLocked) QVERIFY2(Control(name)->isEnabled(), qPrintable(name));
        form->LockControls(false);
        for (const QString& name : kLockable + kNeverLocked) QVERIFY2(Control(name)->isEnabled(), qPrintable(name));
    }

    // Each step is "set N" (code), "click N" (the user), "disable" or "enable".
    void radioGroupSelectsAndClicksOnlyOnAChange_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<int>>("clickedWith");
        QTest::newRow("nothing selected at start") << QStringList{} << -1 << QList<int>{};
        // Click fires only when the index actually changes, whether by SetItemIndex or by the
        // mouse. It fires even while the group is disabled.
        QTest::newRow("setting an index clicks with it") << QStringList{"set 1"} << 1 << QList<int>{1};
        QTest::newRow("setting it again does nothing") << QStringList{"set 1", "set 1"} << 1 << QList<int>{1};
        QTest::newRow("setting while disabled still clicks") << QStringList{"disable", "set 0"} << 0 << QList<int>{0};
        QTest::newRow("a user's click on a new item clicks") << QStringList{"click 0"} << 0 << QList<int>{0};
        QTest::newRow("a user's click on the selected item does not")
            << QStringList{"set 0", "click 0"} << 0 << QList<int>{0};
        QTest::newRow("code and user take turns") << QStringList{"set 0", "click 1", "set 0"} << 0
                                                  << QList<int>{0, 1, 0};
        // Clearing the selection with -1 changes the index but fires no Click.
        QTest::newRow("clearing clicks nothing") << QStringList{"set 1", "set -1"} << -1 << QList<int>{1};
        // An index past the end is taken as the last item, so with two items 7 becomes 1.
        QTest::newRow("an index past the end takes the last item") << QStringList{"set 7"} << 1 << QList<int>{1};
    }
    void radioGroupSelectsAndClicksOnlyOnAChange()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, index);
        QFETCH(QList<int>, clickedWith);

        // A standalone group with two items, given a size and shown so that mouse clicks reach its
        // buttons.
        TRadioGroup group;
        group.SetItems({"DISC1", "DISC2"});
        group.resize(120, 60);
        group.show();
        QList<int> seen;
        // The handler must already see the new index: it runs inside the change.
        connect(&group, &TRadioGroup::Click, this, [&] { seen << group.ItemIndex(); });

        for (const QString& step : steps) {
            const QStringList words = step.split(' ');
            // Each step's first word picks the action and the second is the index.
            if (words[0] == "set") group.SetItemIndex(words[1].toInt());
            if (words[0] == "click") QTest::mouseClick(group.Button(words[1].toInt()), Qt::LeftButton);
            if (words[0] == "disable") group.setEnabled(false);
        }

        QCOMPARE(group.ItemIndex(), index);
        QCOMPARE(seen, clickedWith);
        // Only the button at the final index is checked; with -1 none is.
        for (int i = 0; i < 2; ++i) QCOMPARE(group.Button(i)->isChecked(), i == index);
    }

    void discSelectorLoadsTheTitlesAndDropsTheSelection_data()
    {
        QTest::addColumn<QList<int>>("choices");
        QTest::addColumn<int>("disc");
        QTest::newRow("DISC1") << QList<int>{0} << 1;
        QTest::newRow("DISC2") << QList<int>{1} << 2;
        QTest::newRow("DISC2 then DISC1") << QList<int>{1, 0} << 1;
        QTest::newRow("DISC1 then DISC2") << QList<int>{0, 1} << 2;
    }
    void discSelectorLoadsTheTitlesAndDropsTheSelection()
    {
        QFETCH(QList<int>, choices);
        QFETCH(int, disc);
        form->show();
        for (int choice : choices) {
            // Before each click, a list of more than three items gets items 1 and 3 selected.
            // Then, after switching discs, the test can check that the selection was dropped. The
            // first click meets an empty list, so nothing is selected for it.
            if (form->ListBox1->count() > 3) {
                form->ListBox1->item(1)->setSelected(true);
                form->ListBox1->item(3)->setSelected(true);
            }
            QTest::mouseClick(form->RadioGroup1->Button(choice), Qt::LeftButton);
        }

        QCOMPARE(form->RadioGroup1->ItemIndex(), disc - 1);
        // The list must hold exactly the chosen disc's movies, in the fixture's title order.
        QCOMPARE(form->ListBox1->count(), MovieCount(disc));
        for (int i = 0; i < MovieCount(disc); ++i) {
            QCOMPARE(form->ListBox1->item(i)->text(), QString::fromStdString(fixture::Title(disc, i)));
        }
        QVERIFY(form->ListBox1->selectedItems().isEmpty());
    }

    void listLoadsOneItemALine_data()
    {
        // TextLines ends a line at LF, CR LF or a lone CR. A final line end adds no empty item,
        // empty lines in between are kept, and empty text gives no items.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("line feeds") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("no final line end") << QByteArray("a\nb") << QStringList{"a", "b"};
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("CR alone") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        QTest::newRow("empty line kept") << QByteArray("a\n\nb\n") << QStringList{"a", "", "b"};
        QTest::newRow("empty text") << QByteArray("") << QStringList{};
        QTest::newRow("UTF-8") << QByteArray("オープニング\n") << QStringList{U("オープニング")};
    }
    void listLoadsOneItemALine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, items);
        QCOMPARE(TextLines(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))), items);
    }

    void browseSetsTheChosenFolderAndASlash_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("field");
        // A "/" is always appended to the chosen folder, so the root becomes "//".
        QTest::newRow("a folder") << "/home/user/movies" << "/home/user/movies/";
        QTest::newRow("the root") << "/" << "//";
        QTest::newRow("Japanese and signs") << U("/tmp/動画 & <mine>") << U("/tmp/動画 & <mine>/");
        // An empty answer stands for a cancelled chooser and leaves the hand-typed field
        // untouched.
        QTest::newRow("cancelled leaves the field") << QString() << "/typed by hand";
    }
    void browseSetsTheChosenFolderAndASlash()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, field);
        form->Edit1->setText("/typed by hand");
        dialogs->folderAnswer = chosen;
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QCOMPARE(dialogs->choosers, QStringList{U("folder|出力先のフォルダを選択して下さい")});
        QCOMPARE(form->Edit1->text(), field);
        // OutputFolderText gives back the field's text as a std::string.
        QCOMPARE(form->OutputFolderText(), field.toStdString());
    }

    // %1 stands for a fresh folder holding the folder "movies"; %2 for the current folder.
    void browseOpensInTheFolderTheFieldNames_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("start");
        // The chooser starts in the folder part of the field. A trailing slash is dropped, and the
        // text after the last slash counts as a prefix for the names. A folder that does not
        // exist, or an empty field, gives a null start.
        QTest::newRow("a folder and its slash") << "%1/movies/" << "%1/movies";
        QTest::newRow("a folder without a slash") << "%1/movies" << "%1/movies";
        QTest::newRow("a folder and a prefix for the names") << "%1/movies/op-" << "%1/movies";
        QTest::newRow("a missing folder") << "%1/missing/" << QString();
        QTest::newRow("a missing folder in a missing folder") << "%1/missing/deeper" << QString();
        QTest::newRow("a folder relative to the current one") << "movies/" << "%2/movies";
        QTest::newRow("an empty field") << QString() << QString();
    }
    void browseOpensInTheFolderTheFieldNames()
    {
        QFETCH(QString, field);
        QFETCH(QString, start);
        const fixture::TempDir place;
        const QString root = QString::fromStdString(place.path().string());
        QVERIFY(QDir(root).mkpath("movies"));
        const QString current = QDir::currentPath();
        // The current directory is set to the fresh folder, so a relative field resolves inside it
        // and %2 becomes the same root.
        QVERIFY(QDir::setCurrent(root));
        form->Edit1->setText(QString(field).replace("%1", root));

        QTest::mouseClick(form->Button3, Qt::LeftButton);
        // The current directory is restored right after the click, before anything can fail and
        // leave it changed.
        QDir::setCurrent(current);

        QCOMPARE(dialogs->folderStarts, QStringList{QString(start).replace("%1", root).replace("%2", root)});
    }

    void aboutShowsTheVersionBox()
    {
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        // Exactly one box is opened, with an information icon.
        QCOMPARE(dialogs->boxes.size(), 1);
        const auto& box = dialogs->boxes[0];
        QCOMPARE(box.caption, U("バージョン情報"));
        QCOMPARE(box.icon, Dialogs::Icon::Information);
        // The text has four lines. The second is 18 spaces and then the version; the third is 16
        // spaces and then text that does not begin with a space. The last line is empty because
        // the text ends in a newline.
        const QStringList lines = box.text.split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], U("ミルドア動画分割ツール for Windows"));
        QCOMPARE(lines[1], QString(18, ' ') + "ver 0.00 1999/09/04");
        QVERIFY(lines[2].startsWith(QString(16, ' ')) && lines[2].size() > 16 && lines[2][16] != ' ');
        QCOMPARE(lines[3], QString());
    }

    void statusLineShowsOneLineAsItStands_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        // The status line drops only the final line end. Ampersands and angle brackets show
        // literally because the label uses plain text, and StatusText returns exactly what was
        // set.
        QTest::newRow("done") << U("完了") << U("完了");
        QTest::newRow("line end dropped") << "making /o/a.cpk 2,365,440bytes\n" << "making /o/a.cpk 2,365,440bytes";
        QTest::newRow("ampersand and angle brackets")
            << "making /o/a&b <i>.cpk 1,000bytes\n" << "making /o/a&b <i>.cpk 1,000bytes";
    }
    void statusLineShowsOneLineAsItStands()
    {
        QFETCH(QString, status);
        QFETCH(QString, shown);
        form->SetStatusText(status.toStdString());
        QCOMPARE(form->Label3->text(), shown);
        QCOMPARE(form->Label3->textFormat(), Qt::PlainText);
        QCOMPARE(form->StatusText(), status);
    }

    void statusLineSpansTheBevelAndElidesTheMiddle()
    {
        const QRect bevel = form->Bevel1->geometry();
        // The status label lies inside the bevel and is wider than nine tenths of it.
        QVERIFY(bevel.contains(form->Label3->geometry()));
        QVERIFY(form->Label3->width() > bevel.width() * 9 / 10);

        // A folder of 300 characters makes sure the status cannot fit on the line.
        const std::string status = "making /" + std::string(300, 'x') + "/a.cpk 23,695,360bytes\n";
        form->SetStatusText(status);
        const QString shown = form->Label3->text();
        // The middle is cut and marked with U+2026. The start and the byte count survive, and the
        // result fits the label's width.
        QVERIFY2(shown.startsWith("making /") && shown.endsWith("23,695,360bytes") && shown.contains(QChar(0x2026)),
                 qPrintable(shown));
        QVERIFY(form->Label3->fontMetrics().horizontalAdvance(shown) <= form->Label3->width());
    }

    // What a copy's status shows on a line too short for it: "making", the file's name with
    // ".cpk" and the byte count stay whole; the folders give way first.
    void statusLineKeepsTheTitleOfALongPath_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("tail");
        const QString japaneseFolders = U("/home/user/動画 の 保存先/").repeated(12);
        // The tails keep the last character of the folder followed by the whole title, ".cpk" and
        // the byte count.
        QTest::newRow("a long folder") << "making /" + QString(300, 'x') + U("/再会.cpk 23,695,360bytes\n")
                                       << "making /x" << U("x/再会.cpk 23,695,360bytes");
        QTest::newRow("deep Japanese folders with spaces")
            << "making " + japaneseFolders + U("崩壊する世界.cpk 2,365,440bytes\n") << "making /"
            << U("/崩壊する世界.cpk 2,365,440bytes");
        QTest::newRow("a folder text that ends in a prefix")
            << "making /" + QString(300, 'y') + U("/op-帰還.cpk 0,940,032bytes\n") << "making /y"
            << U("y/op-帰還.cpk 0,940,032bytes");
        // When even the name cannot fit, the folders are dropped first and then the name itself is
        // cut in its middle. The shown text still begins "making 長" and ends with ".cpk" and the
        // count.
        QTest::newRow("a name too long for the line")
            << "making /out/" + U("長").repeated(100) + ".cpk 1,000,000bytes\n" << U("making 長")
            << U("長.cpk 1,000,000bytes");
        // A status that is not a "making" line is also cut in its middle.
        QTest::newRow("another long text is shortened in its middle")
            << "file error:/" + QString(300, 'z') + "/mildor4\n" << "file error:/z" << "z/mildor4";
    }
    void statusLineKeepsTheTitleOfALongPath()
    {
        QFETCH(QString, status);
        QFETCH(QString, head);
        QFETCH(QString, tail);
        form->SetStatusText(status.toStdString());
        const QString shown = form->Label3->text();
        // Exactly one ellipsis appears, the text fits the width, StatusText keeps the full text,
        // and no tooltip carries it.
        QVERIFY2(shown.startsWith(head) && shown.endsWith(tail) && shown.count(QChar(0x2026)) == 1, qPrintable(shown));
        QVERIFY2(form->Label3->fontMetrics().horizontalAdvance(shown) <= form->Label3->width(), qPrintable(shown));
        QCOMPARE(form->StatusText(), status);
        QCOMPARE(form->Label3->toolTip(), QString());
    }

    // Whatever the folder, every movie's title shows whole while it is copied.
    void statusLineShowsEveryTitleWhole()
    {
        // A 200-character folder is tried with every movie title on both discs. Each time the
        // title, ".cpk" and the byte count must end the shown text whole.
        const QString folder = "/home/user/" + QString(200, 'f') + "/";
        for (DiscId disc : {kDisc1, kDisc2}) {
            for (int i = 0; i < MovieCount(disc); ++i) {
                const QString title = QString::fromUtf8(MovieTitle(disc, i).data(), MovieTitle(disc, i).size());
                const QString tail = title + ".cpk 23,656,448bytes";
                form->SetStatusText(("making " + folder + tail + "\n").toStdString());
                const QString shown = form->Label3->text();
                QVERIFY2(shown.startsWith("making ") && shown.endsWith(tail), qPrintable(shown));
                QVERIFY2(form->Label3->fontMetrics().horizontalAdvance(shown) <= form->Label3->width(), qPrintable(shown));
            }
        }
    }

    // Each step is "max N", "pos N", or "pump" after the repaint interval has passed.
    void progressBarKeepsItsContract_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("barValue");
        // The bar's value follows the position asked for. A position above the maximum stops at
        // the maximum, so 9 with a maximum of 5 gives 5.
        QTest::newRow("a movie's start shows 0") << QStringList{"max 7", "pos 0"} << 0 << 0;
        QTest::newRow("its end shows the maximum") << QStringList{"max 7", "pos 0", "pos 3", "pos 7"} << 7 << 7;
        // Lowering the maximum to 3 and then asking for 0 leaves both the position and the bar at
        // 0.
        QTest::newRow("a lower maximum keeps the asked position")
            << QStringList{"max 100", "pos 100", "max 3", "pos 0"} << 0 << 0;
        QTest::newRow("a position past the maximum stops there") << QStringList{"max 5", "pos 9"} << 5 << 5;
        // In this row the bar is checked only after the pump, which must bring it up to the
        // position 4 last asked for.
        QTest::newRow("a pump catches the bar up") << QStringList{"max 10", "pos 0", "pos 4", "pump"} << 4 << 4;
    }
    void progressBarKeepsItsContract()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, position);
        QFETCH(int, barValue);
        for (const QString& step : steps) {
            const QStringList words = step.split(' ');
            if (words[0] == "max") form->SetProgressMax(words[1].toInt());
            if (words[0] == "pos") form->SetProgressPosition(words[1].toInt());
            if (words[0] == "pump") {
                // The 60 ms sleep lets the repaint interval pass before PumpEvents runs.
                QThread::msleep(60);
                form->PumpEvents();
            }
        }
        QCOMPARE(form->ProgressPosition(), position);
        QCOMPARE(form->ProgressBar1->value(), barValue);
        // The bar's maximum always mirrors ProgressMax.
        QCOMPARE(form->ProgressBar1->maximum(), form->ProgressMax());
    }

    void messagesGoThroughTheSeamWithTheirIcon_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("icon");
        // Each row pairs a flag value, cast to ExtractionHost::MessageIcon, with the Dialogs::Icon
        // the recorded box must carry.
        QTest::newRow("exclamation") << 0x30 << static_cast<int>(Dialogs::Icon::Warning);
        QTest::newRow("information") << 0x40 << static_cast<int>(Dialogs::Icon::Information);
        QTest::newRow("stop") << 0x10 << static_cast<int>(Dialogs::Icon::Critical);
    }
    void messagesGoThroughTheSeamWithTheirIcon()
    {
        QFETCH(int, flags);
        QFETCH(int, icon);
        form->ShowMessage("file error:/media/cd/mildor4\n", "エラー！", static_cast<ExtractionHost::MessageIcon>(flags));
        // The recorded line is the caption and the text joined by "|", with the text kept exactly,
        // final newline included.
        QCOMPARE(dialogs->Lines(), QStringList{U("エラー！|file error:/media/cd/mildor4\n")});
        QCOMPARE(static_cast<int>(dialogs->boxes[0].icon), icon);
    }

    // The one test that opens Qt's own box, and closes it by timer.
    void messageBoxShowsItsTextAsItStands_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("shownIcon");
        // Each text looks like markup or is a whole HTML document, and must still be shown exactly
        // as given.
        QTest::newRow("a folder named like markup") << U("file error:/tmp/<i>old</i>/光の扉.cpk\n")
                                                    << int(Dialogs::Icon::Warning) << int(QMessageBox::Warning);
        QTest::newRow("an entity and a break") << "file error:/tmp/a&amp;b<br>c/x.cpk\n"
                                               << int(Dialogs::Icon::Critical) << int(QMessageBox::Critical);
        QTest::newRow("a whole document") << "<html><body><h1>big</h1></body></html>"
                                          << int(Dialogs::Icon::Information) << int(QMessageBox::Information);
    }
    void messageBoxShowsItsTextAsItStands()
    {
        QFETCH(QString, text);
        QFETCH(int, icon);
        QFETCH(int, shownIcon);
        dialogs.reset();  // Qt's own boxes from here on
        form->show();

        // Message blocks while its box is open, so the timer records what it sees into this
        // struct, and the test checks it after Message returns.
        struct Seen {
            bool found = false;
            QString title, labelText;
            Qt::TextFormat boxFormat = Qt::AutoText, labelFormat = Qt::AutoText;
            int icon = -1;
            Qt::WindowModality modality = Qt::NonModal;
            QList<QAbstractButton*> buttons;
        } seen;
        QTimer closer;
        closer.setInterval(10);
        // Every 10 ms the timer looks for an active modal QMessageBox. Once one appears, it
        // records the title, text format, icon, modality and buttons, plus the format of the label
        // whose text equals the input. It then clicks OK, which ends Message's modal loop.
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            seen.found = true;
            seen.title = box->windowTitle();
            seen.boxFormat = box->textFormat();
            seen.icon = box->icon();
            seen.modality = box->windowModality();
            seen.buttons = box->buttons();
            // If no label's text equals the input, labelText stays empty and the later comparison
            // fails.
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (label->text() == text) {
                    seen.labelText = label->text();
                    seen.labelFormat = label->textFormat();
                }
            }
            box->button(QMessageBox::Ok)->click();
        });
        closer.start();

        // This returns only after the timer has clicked OK.
        CurrentDialogs().Message(form.get(), text, U("エラー！"), static_cast<Dialogs::Icon>(icon));
        closer.stop();

        QVERIFY(seen.found);
        QCOMPARE(seen.title, U("エラー！"));
        // Both the box and its label must use plain text, so markup in the text is never
        // interpreted.
        QCOMPARE(seen.boxFormat, Qt::PlainText);
        QCOMPARE(seen.labelText, text);
        QCOMPARE(seen.labelFormat, Qt::PlainText);
        QCOMPARE(seen.icon, shownIcon);
        // The box blocks the whole application and offers a single button.
        QCOMPARE(seen.modality, Qt::ApplicationModal);
        QCOMPARE(seen.buttons.size(), 1);
    }
};

// QTEST_MAIN creates a QApplication, which the widget tests need.
QTEST_MAIN(FormTests)
#include "form_tests.moc"
