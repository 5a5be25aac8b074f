#!/usr/bin/python3
"""A WebKitGTK browser for WebKitWebDriver: one window per automation request that holds nothing
but the web view, so that the page gets the whole window, 240 px wide like a handheld terminal's
screen. (MiniBrowser's tool bar keeps its window at least 447 px wide.) WebKitWebDriver starts it
and connects to it; it ends when the driver ends the session."""

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402

WIDTH, HEIGHT = 240, 320


def main():
    context = WebKit2.WebContext.get_default()
    context.set_automation_allowed(True)
    windows = []

    def create_web_view(session):
        settings = WebKit2.Settings()
        # A terminal plays its prompts by itself, as its kiosk browser is set up to.
        settings.set_media_playback_requires_user_gesture(False)
        view = WebKit2.WebView(web_context=context, settings=settings,
                               is_controlled_by_automation=True)
        window = Gtk.Window()
        window.set_default_size(WIDTH, HEIGHT)
        window.add(view)
        view.connect("close", lambda _view: window.destroy())
        window.connect("destroy", lambda _window: windows.remove(window) if window in windows else None)
        windows.append(window)
        window.show_all()
        return view

    def automation_started(_context, session):
        info = WebKit2.ApplicationInfo()
        info.set_name("webkit-terminal")
        info.set_version(WebKit2.get_major_version(), WebKit2.get_minor_version(),
                         WebKit2.get_micro_version())
        session.set_application_info(info)
        session.connect("create-web-view", create_web_view)

    context.connect("automation-started", automation_started)
    Gtk.main()


if __name__ == "__main__":
    main()
