// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

namespace {

// Outside a dialog a push button leaves Enter unhandled and it travels up to the window,
// where this presses the button that has the focus.
class EnterPressesFocusedButton : public QObject {
public:
    explicit EnterPressesFocusedButton(QWidget* window) : QObject(window), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;

        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (button == nullptr || button->window() != window_ || !button->isEnabled()) return false;
        // A held key presses once: a command locks its button, the focus moves on to About,
        // and the repeats would open its box in the middle of the copy.
        if (!key->isAutoRepeat()) button->click();
        return true;
    }

private:
    QWidget* window_;
};

}  // namespace

void InstallWindowKeys(QWidget* window)
{
    window->installEventFilter(new EnterPressesFocusedButton(window));
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
    QObject::connect(quit, &QShortcut::activated, window, &QWidget::close);
}
