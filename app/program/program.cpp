#include "app/program/program.h"

#include "app/program/app_windows.h"
#include "app/scan/u_main.h"
#include "platform/application_title.h"
#include "platform/dialogs.h"
#include "platform/guarded.h"
#include "platform/program_folder.h"
#include "platform/qt_dialogs.h"
#include "platform/settings.h"

#include <optional>

int RunProgram(int argc, char* argv[], const std::function<void(TfmMain&)>& shown) {
    velna::platform::GuardedApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Orvek"));
    app.setApplicationName(QStringLiteral("Velnatool"));
    velna::platform::setApplicationTitle(QStringLiteral("Velnatool"));
    velna::platform::QtDialogs boxes;
    velna::platform::setDialogs(&boxes);

    // An exception while the windows are created, or one that leaves the loop, is shown with
    // its own text and the program ends with 0.
    int result = 0;
    std::optional<AppWindows> windows;
    velna::platform::guarded([&] {
        // Creates the settings file with its defaults when it is missing.
        const velna::platform::Settings settings;
        windows.emplace(CreateWindows(velna::platform::ProgramFolder(), settings));
        windows->fmMain->show();
        if (shown)
            shown(*windows->fmMain);
        result = app.exec();
    });
    windows.reset();
    velna::platform::setDialogs(nullptr);
    return result;
}
