// SPDX-License-Identifier: LGPL-2.1-or-later
// Where the reference's links to the dependencies' types lead.
baseURLs = [
  [ 'GLib', 'https://docs.gtk.org/glib/' ],
  [ 'GObject', 'https://docs.gtk.org/gobject/' ],
];
