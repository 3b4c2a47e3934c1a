#pragma once

#include <QString>

// The private folder of one upload's work files (the converted WAV files and the payloads): made afresh for each
// run under a root folder of this user (mode 0700, created exclusively with a name nobody can foresee, named after
// the process), and removed with everything in it when the run ends. Folders that ended processes left behind are
// removed when the next one is made. Nothing is ever written through a link.
class TWorkFolder
{
public:
    // $XDG_RUNTIME_DIR/ravelon-uploader when the runtime folder is a private folder of this user, else
    // $XDG_CACHE_HOME/ravelon-uploader ($HOME/.cache/ravelon-uploader).
    static QString DefaultRoot();

    // Makes the folder under root (root itself, 0700, if it is missing). Raises Exception when root is not a
    // private folder of this user or the folder cannot be made.
    explicit TWorkFolder(const QString& root);
    ~TWorkFolder(); // removes the folder and everything in it, and the root when no other run uses it
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;

    // The folder, with a trailing "/".
    const QString& Path() const { return m_path; }

    // Whether file lies in a work folder under root (a converted or payload file of this or another run).
    static bool Contains(const QString& root, const QString& file);

private:
    QString m_root;
    QString m_path;
};
