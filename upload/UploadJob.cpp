#include "upload/UploadJob.h"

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
    settings.AppDir = AppDir;
    settings.WorkRoot = WorkRoot;
    settings.OpenUploads = TOpenUploads(OpenUploadsFile);
    settings.PortNames = PortNames;
    settings.EraseAckTimeoutMs = EraseAckTimeoutMs;
    settings.DrainTimeoutMs = DrainTimeoutMs;
    return settings;
}
