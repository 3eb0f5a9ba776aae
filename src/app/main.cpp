#include "app/cmainfrm.h"
#include "app/korvexapplication.h"
#include "settings/settingspaths.h"

int main(int argc, char** argv)
{
    korvex::KorvexApplication app(argc, argv);
    korvex::TcMainForm window(korvex::DefaultAppPaths());
    window.show();
    return app.exec();
}
