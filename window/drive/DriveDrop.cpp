// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriveDrop.h"

#include "DriveComboBox.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace {

class DriveDrop : public QObject {
public:
    DriveDrop(QWidget* window, TDriveComboBox* selector) : QObject(window), selector_(selector) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            Answer(static_cast<QDropEvent*>(event));
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (Answer(drop))
                selector_->ChoosePath(DroppedPath(*drop));
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    // The first thing dropped, when it is a local file or folder.
    static QString DroppedPath(const QDropEvent& drop)
    {
        const QList<QUrl> urls = drop.mimeData() ? drop.mimeData()->urls() : QList<QUrl>();
        return !urls.isEmpty() && urls.first().isLocalFile() ? urls.first().toLocalFile() : QString();
    }

    // Accepts the drop as a copy, or refuses it; true when accepted. A file manager that
    // proposes a move would delete the image once the drop is accepted as one.
    bool Answer(QDropEvent* drop)
    {
        const bool wanted = selector_ && selector_->isEnabled() && !DroppedPath(*drop).isEmpty();
        const Qt::DropAction action = drop->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction;
        if (!wanted || !(drop->possibleActions() & action)) {
            drop->ignore();
            return false;
        }
        drop->setDropAction(action);
        drop->accept();
        return true;
    }

    QPointer<TDriveComboBox> selector_;
};

}  // namespace

void AcceptDriveDrops(QWidget* window, TDriveComboBox* selector)
{
    window->setAcceptDrops(true);
    window->installEventFilter(new DriveDrop(window, selector));
}
