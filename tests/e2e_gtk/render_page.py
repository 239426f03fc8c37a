#!/usr/bin/env python3
"""Opens a page file in WebKitGTK (the engine the client runs on) on the
current display, and writes what it shows, the whole document, as a PNG;
prints the count of each SVG element kind the engine built, as JSON, so a
test checks the charts as the browser sees them.

Usage: render_page.py PAGE.html OUT.png [WIDTH]
"""
import json
import sys

import gi
import cairo  # noqa: F401 (the snapshot is a cairo surface)

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

COUNT = """JSON.stringify(Object.fromEntries(
  ['#adoption polyline.version', '#adoption circle', '#crashes rect.bar', '#set-aside rect.bar',
   'table', 'script'].map(s => [s, document.querySelectorAll(s).length])))"""


def main():
    page, out = sys.argv[1], sys.argv[2]
    width = int(sys.argv[3]) if len(sys.argv) > 3 else 900
    result = {}
    window = Gtk.OffscreenWindow()
    window.set_default_size(width, 800)
    view = WebKit2.WebView()
    window.add(view)
    window.show_all()

    def snapshot_done(view, task):
        surface = view.get_snapshot_finish(task)
        surface.write_to_png(out)
        Gtk.main_quit()

    def counted(view, task):
        result.update(json.loads(view.evaluate_javascript_finish(task).to_string()))
        view.get_snapshot(WebKit2.SnapshotRegion.FULL_DOCUMENT, WebKit2.SnapshotOptions.NONE, None,
                          snapshot_done)

    def loaded(view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            view.evaluate_javascript(COUNT, -1, None, None, None, counted)

    view.connect("load-changed", loaded)
    view.load_uri(GLib.filename_to_uri(page, None))
    GLib.timeout_add_seconds(60, Gtk.main_quit)
    Gtk.main()
    print(json.dumps(result))
    return 0 if result else 1


if __name__ == "__main__":
    sys.exit(main())
