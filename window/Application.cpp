// SPDX-License-Identifier: GPL-3.0-or-later
#include "Application.h"

#include <QLibraryInfo>
#include <QTranslator>

#include "Dialogs.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName("cpksplit");

    // Qt's own texts (its choosers, the button of a box) speak the window's language whatever
    // the system's locale. Choosers that the desktop supplies speak the desktop's.
    auto* translator = new QTranslator(this);
    if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(translator);
    } else {
        delete translator;
    }
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
        return false;
    }
}

void TApplication::ShowException(const std::exception& error)
{
    CurrentDialogs().Message(nullptr, QString::fromUtf8(error.what()) + ".", QString::fromUtf8(ApplicationTitle),
                             Dialogs::Icon::Critical);
}
