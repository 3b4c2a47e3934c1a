/*
 * Gives the running program's upload environment, and turns any environment into upload settings
 * whose own fields keep their defaults.
 */
#include "upload/UploadJob.h"

#include "serial/OpenUploads.h"
#include "upload/WorkFolder.h"

#include <QCoreApplication>

TUploadEnvironment TUploadEnvironment::OfRunningProgram()
{
    TUploadEnvironment env;
    env.AppDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    env.WorkRoot = TWorkFolder::DefaultRoot();
    env.OpenUploadsFile = TOpenUploads::DefaultFile();
    env.PortNames = TPortNames::FromEnvironment(env.AppDir);
    return env;
}

TUploadSettings TUploadEnvironment::Settings() const
{
    TUploadSettings settings;
    // Assigns through the base part only, so every environment field is copied while the settings'
    // own fields stay as initialised.
    static_cast<TUploadEnvironment&>(settings) = *this;
    return settings;
}
