// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "DriveComboBox.h"
#include "FormTable.h"
#include "RadioGroup.h"
#include "ui_Unit1.h"

// The table made at build time for the windows without Qt reads the form description as
// uic does: the same controls with the same kinds, texts, hints, geometry and tab order.
class FormTableTests : public QObject {
    Q_OBJECT

private:
    // A blank widget that uic's setupUi fills with the form for each test. It is made in init and
    // dropped in cleanup, so no test sees another's changes.
    std::unique_ptr<QWidget> form;

    // Checks that a live widget matches a table kind. Most kinds use qobject_cast, which also
    // accepts subclasses. Bevel instead demands exactly QFrame's meta-object, because QLabel and
    // QListWidget derive from QFrame and would otherwise pass as bevels.
    static bool IsKind(const QWidget* widget, FormTable::Kind kind)
    {
        switch (kind) {
        case FormTable::Kind::Form: return widget->isWindow();
        case FormTable::Kind::Label: return qobject_cast<const QLabel*>(widget) != nullptr;
        case FormTable::Kind::Button: return qobject_cast<const QPushButton*>(widget) != nullptr;
        case FormTable::Kind::Edit: return qobject_cast<const QLineEdit*>(widget) != nullptr;
        case FormTable::Kind::ListBox: return qobject_cast<const QListWidget*>(widget) != nullptr;
        case FormTable::Kind::RadioGroup: return qobject_cast<const TRadioGroup*>(widget) != nullptr;
        case FormTable::Kind::DriveComboBox: return qobject_cast<const TDriveComboBox*>(widget) != nullptr;
        case FormTable::Kind::ProgressBar: return qobject_cast<const QProgressBar*>(widget) != nullptr;
        case FormTable::Kind::Bevel: return widget->metaObject() == &QFrame::staticMetaObject;
        }
        // This is reached only for a kind value outside the enumerators listed above.
        return false;
    }

    // Gives the text the table should hold for a widget. The radio group's title is checked first,
    // then the window title for the form, then the "text" property of labels, buttons and edits.
    // Every other widget gives an empty string, so its table text must be empty.
    static QString Text(const QWidget* widget)
    {
        if (const auto* group = qobject_cast<const TRadioGroup*>(widget)) return group->title();
        if (widget->isWindow()) return widget->windowTitle();
        if (qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
            qobject_cast<const QLineEdit*>(widget)) {
            return widget->property("text").toString();
        }
        return QString();  // a progress bar's "text" is its percentage, not the form's
    }

private slots:
    // Each test builds the form afresh from the uic class Ui::TForm1.
    void init()
    {
        form = std::make_unique<QWidget>();
        Ui::TForm1 ui;
        ui.setupUi(form.get());
    }
    void cleanup() { form.reset(); }

    // Only direct children of the form are compared, in the order findChildren returns them. The
    // table's names must match that list exactly, so a missing, extra, duplicated or reordered
    // entry fails.
    void everyControlOfTheFormIsInTheTableOnce()
    {
        QStringList named;
        for (const QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) named << child->objectName();
        QStringList listed;
        for (const FormTable::Control& control : FormTable::kControls) listed << control.name;
        QCOMPARE(listed, named);
    }

    // Row -1 stands for the form itself; rows 0 and up index kControls. Each row is named after
    // its control, so a failure names the control.
    void eachControlIsAsTheFormDescribesIt_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow(FormTable::kForm.name) << -1;
        int row = 0;
        for (const FormTable::Control& control : FormTable::kControls) QTest::newRow(control.name) << row++;
    }
    void eachControlIsAsTheFormDescribesIt()
    {
        QFETCH(int, row);
        const FormTable::Control& control = row < 0 ? FormTable::kForm : FormTable::kControls[row];
        // For the form row the widget is the form itself. For every other row the control is found
        // anywhere below the form by its object name.
        const QWidget* widget = row < 0 ? form.get() : form->findChild<QWidget*>(control.name);
        QVERIFY(widget != nullptr);
        QVERIFY(IsKind(widget, control.kind));
        // Texts, hints and items are stored in the table as UTF-8 bytes and compared as QStrings.
        QCOMPARE(QString::fromUtf8(control.text), Text(widget));
        QCOMPARE(QString::fromUtf8(control.toolTip), widget->toolTip());
        const QRect geometry(control.x, control.y, control.width, control.height);
        // uic sets no position on the form itself, only its size.
        if (row < 0) QCOMPARE(geometry.size(), widget->size());
        else QCOMPARE(geometry, widget->geometry());
        // Each radio group item is written with a trailing "\n" and the pieces are joined with
        // nothing between them. For example, items DISC1 and DISC2 give "DISC1\nDISC2\n". Any
        // other widget gives an empty string, so its table items must be empty.
        QStringList items;
        if (const auto* group = qobject_cast<const TRadioGroup*>(widget)) {
            for (const QString& item : group->Items()) items << item + "\n";
        }
        QCOMPARE(QString::fromUtf8(control.items), items.join(QString()));
    }

    void tabOrderFollowsTheForm()
    {
        // Each name is placed at the slot its tabOrder gives. Controls with a negative tabOrder
        // stay out, and the empty slots are removed afterwards. Every tabOrder must therefore be
        // below the number of controls, and two controls sharing one would overwrite each other.
        QStringList fromTable(static_cast<int>(std::size(FormTable::kControls)));
        for (const FormTable::Control& control : FormTable::kControls) {
            if (control.tabOrder >= 0) fromTable[control.tabOrder] = control.name;
        }
        fromTable.removeAll(QString());

        QStringList chain;
        // The walk starts at the first widget in tab order and follows nextInFocusChain until it
        // comes back round to that widget. Each listed name is collected once, in the order it is
        // met.
        QWidget* widget = form->findChild<QWidget*>(fromTable.first());
        do {
            if (fromTable.contains(widget->objectName()) && !chain.contains(widget->objectName())) {
                chain << widget->objectName();
            }
            widget = widget->nextInFocusChain();
        } while (widget->objectName() != fromTable.first());
        // Exactly nine controls are expected to take part in the tab order.
        QCOMPARE(fromTable.size(), 9);
        QCOMPARE(chain, fromTable);
    }
};

QTEST_MAIN(FormTableTests)
#include "form_table_tests.moc"
