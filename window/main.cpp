// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QIcon>

#include "Application.h"
#include "DiscImage.h"
#include "DriveComboBox.h"
#include "Unit1.h"

int main(int argc, char* argv[])
{
    TApplication application(argc, argv);
    try {
        TApplication::setDesktopFileName("io.github.cpksplit.CpkSplit");
        TApplication::setWindowIcon(QIcon(":/cpksplit.xpm"));
        InstallDiscImageReader();

        TForm1 form;
        // "cpksplit PATH" (what a file manager's "Open with" runs): PATH is the drive. Qt
        // has taken its own options out of argv by now; further arguments are ignored.
        if (argc > 1) form.DriveComboBox1->ChoosePath(QFile::decodeName(argv[1]));
        form.show();
        TApplication::exec();
    } catch (const std::exception& error) {
        TApplication::ShowException(error);
    }
    return 0;
}
