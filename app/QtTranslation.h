#pragma once

// Qt's own texts (message box buttons, the open dialog's labels and buttons) in the window's language, from the
// translations of Qt that the system has installed (Debian's qt6-translations-l10n). They live in one translator,
// made when Hungarian is first wanted and kept by the application object; widgets already shown take the new
// texts at once.
namespace QtTranslation {

// Hungarian (0) installs Qt's Hungarian translation in the application; any other language removes it, so that Qt
// speaks its own English. When the Hungarian translation cannot be loaded, Qt speaks English (and a warning says
// so once).
void Follow(int language);

} // namespace QtTranslation
