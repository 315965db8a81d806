// A virtual display has no window manager, so the window-manager atoms that JUCE only
// looks up (never creates) are missing and a popup window cannot be set up. Creating
// them here, before JUCE opens the display, stands in for the window manager. The
// connection stays open so that the server keeps them.

#include <X11/Xlib.h>

namespace
{
struct AtomesDuGestionnaire
{
    AtomesDuGestionnaire()
    {
        affichage = XOpenDisplay (nullptr);
        if (affichage == nullptr)
            return;
        const char* noms[] = { "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL",
                               "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "WM_PROTOCOLS",
                               "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                               "_NET_WM_ALLOWED_ACTIONS", "_MOTIF_WM_HINTS" };
        for (const char* nom : noms)
            XInternAtom (affichage, nom, False);
        XSync (affichage, False);
    }

    Display* affichage = nullptr;
} atomes;
} // namespace
