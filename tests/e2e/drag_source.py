"""A small GTK window that offers the files named on the command line as a drag source
(text/uri-list), for dropping them on the app's window in the tests."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    uris = [GLib.filename_to_uri(path, None) for path in sys.argv[1:]]
    window = Gtk.Window(title="mirovel drag source")
    window.set_default_size(200, 120)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="arraste"))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                        Gdk.DragAction.COPY)

    def on_drag_data_get(widget, context, data, info, time):
        data.set_uris(uris)

    box.connect("drag-data-get", on_drag_data_get)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
