// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <stdexcept>

#include "Application.h"
#include "RecordingDialogs.h"

namespace {

// Throws from its event handler on a user event, counts every other one.
class Thrower : public QObject {
public:
    // Counts only the User + 1 events that reach this object, so a test can show it still handles
    // events after one of its handlers has thrown.
    int handled = 0;
    bool event(QEvent* event) override
    {
        // A plain User event throws straight out of the handler; the tests expect the application
        // to catch it, show a box and keep running.
        if (event->type() == QEvent::User) throw std::runtime_error("disc tray jammed");
        // User + 1 is accepted with true, the value sendEvent then reports to the test.
        if (event->type() == QEvent::Type(QEvent::User + 1)) {
            ++handled;
            return true;
        }
        return QObject::event(event);
    }
};

}  // namespace

class ApplicationTests : public QObject {
    Q_OBJECT

private slots:
    // ctest runs this in the C locale: the translation must not depend on the system's.
    void qtsOwnDialogsSpeakJapanese_data()
    {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("shown");
        // A non-native chooser takes its labels from Qt's own translations rather than the
        // platform's dialog, and labelText reads them without showing anything.
        QFileDialog chooser(nullptr, "chooser");
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.setFileMode(QFileDialog::Directory);
        QTest::newRow("the chooser's place") << "Look in:" << chooser.labelText(QFileDialog::LookIn);
        QTest::newRow("the chooser's cancel") << "Cancel" << chooser.labelText(QFileDialog::Reject);
        QTest::newRow("the chooser's file types") << "Files of type:" << chooser.labelText(QFileDialog::FileType);
        QMessageBox box(QMessageBox::Warning, "box", "text", QMessageBox::Ok | QMessageBox::Cancel);
        QTest::newRow("a box's cancel") << "Cancel" << box.button(QMessageBox::Cancel)->text();
    }
    void qtsOwnDialogsSpeakJapanese()
    {
        QFETCH(QString, english);
        QFETCH(QString, shown);
        // If the system locale were already Japanese, Japanese labels would prove nothing about
        // the translation being loaded regardless of locale.
        QVERIFY2(QLocale::system().language() != QLocale::Japanese, "the test means to run in another locale");
        QVERIFY2(shown != english && !shown.isEmpty(), qPrintable(shown));
        // Kana or kanji: Japanese, not just another language.
        const bool japanese = std::any_of(shown.begin(), shown.end(), [](QChar c) {
            // 0x3040 to 0x30ff spans hiragana and katakana, 0x4e00 to 0x9fff the common CJK
            // ideographs; a single such character is enough.
            return (c.unicode() >= 0x3040 && c.unicode() <= 0x30ff) || (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff);
        });
        QVERIFY2(japanese, qPrintable(shown));
    }


    void exceptionFromAHandlerIsShownAndTheProgramGoesOn_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("sent event") << "send";
        QTest::newRow("posted event") << "post";
        QTest::newRow("button click") << "click";
    }
    void exceptionFromAHandlerIsShownAndTheProgramGoesOn()
    {
        QFETCH(QString, route);
        RecordingDialogs dialogs;
        Thrower thrower;
        QPushButton button("go");
        // The slot throws while the button's clicked signal is being emitted, the third route an
        // exception can take out of a handler.
        connect(&button, &QPushButton::clicked, this, [] { throw std::runtime_error("disc tray jammed"); });
        button.show();

        if (route == "send") {
            QEvent event(QEvent::User);
            // The test expects false: the handler threw before it could report the event as
            // handled.
            QCOMPARE(QCoreApplication::sendEvent(&thrower, &event), false);
        } else if (route == "post") {
            QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
            // processEvents delivers the posted event, so the throw happens inside the event loop
            // rather than in a direct call.
            QCoreApplication::processEvents();
        } else {
            // The throwing handler never gets to accept the release; that is the point.
            QTest::ignoreMessage(QtWarningMsg, "Mouse event \"MouseRelease\" not accepted by receiving widget");
            QTest::mouseClick(&button, Qt::LeftButton);
        }

        // Each route must give exactly one box, whose text is the exception's message with a
        // period added.
        QCOMPARE(dialogs.Lines(), QStringList{QString::fromUtf8("ミルドア動画分割|disc tray jammed.")});
        QCOMPARE(dialogs.boxes[0].icon, Dialogs::Icon::Critical);

        QEvent next(QEvent::Type(QEvent::User + 1));
        // An event sent after the throw is still delivered and accepted, which shows the program
        // went on.
        QVERIFY(QCoreApplication::sendEvent(&thrower, &next));
        QCOMPARE(thrower.handled, 1);
    }
};

int main(int argc, char* argv[])
{
    // TApplication is created before any test runs, so every test runs under its event handling
    // and its translation.
    TApplication application(argc, argv);
    ApplicationTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "application_tests.moc"
