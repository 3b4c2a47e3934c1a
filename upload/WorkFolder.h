#pragma once

#include <QString>

// The private folder of one upload's work files (the converted WAV files and the payloads): made afresh for each
// run under a root folder of this user (mode 0700, created exclusively with a name nobody can foresee), and
// removed with everything in it when the run ends. While the run lives it holds a lock on its folder (flock), which
// ends with the process however it ends; a folder left behind is one whose lock can be taken, and only such a folder
// is ever removed, by the next run or the next start of either program. Process numbers play no part: a copy of
// the program in another process namespace (a container, another machine sharing the home) keeps its lock all the
// same. Nothing is ever written through a link.
class TWorkFolder
{
public:
    // $XDG_RUNTIME_DIR/ravelon-uploader when the runtime folder is a private folder of this user, else
    // $XDG_CACHE_HOME/ravelon-uploader ($HOME/.cache/ravelon-uploader, the home from the password database
    // when HOME is not set). On Windows: %LOCALAPPDATA%\Ravelon Uploader, where the folders carry an access list
    // that admits this user alone, and a run's process number in its folder's name tells a leftover.
    static QString DefaultRoot();

    // Makes the folder under root (root itself, 0700, if it is missing). Raises Exception when root is not a
    // private folder of this user or the folder cannot be made, saying why as the system says it.
    explicit TWorkFolder(const QString& root);
    ~TWorkFolder(); // removes the folder and everything in it, and the root when no other run uses it
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;

    // The folder, with a trailing "/".
    const QString& Path() const { return m_path; }

    // Removes the work folders under root that no running copy holds (left by a copy that was killed), and the
    // root when nothing is left in it. Returns how many it removed.
    static int RemoveLeftovers(const QString& root);

    // Whether file is a work file of this program: it lies in a work folder under root, or in a work folder of a
    // copy whose work root is elsewhere (a "run-..." folder inside a folder "ravelon-uploader").
    static bool Contains(const QString& root, const QString& file);

private:
    QString m_root;
    QString m_path;
    int m_lock = -1; // the folder, opened and locked while the run lives
};
