#pragma once

#include <juce_core/juce_core.h>

// The "file" URI under which another program finds one of our files: what a drag out of the
// program hands to a file manager. The framework's X11 drag source writes each path as
// "file://" and the path's bytes as they stand; a reader that decodes the URI (GIO, and with
// it most file managers) then takes a "%" for the start of an escape and a "#" for the end
// of the path, and looks for a file that is not there. The framework hands on unchanged an
// entry that already holds a scheme, so the URI is made here.
namespace FileUri
{
// "file://" with an empty host, then every byte of the absolute path's UTF-8 outside the
// unreserved set (letters, digits, "-", ".", "_", "~") and the separator "/" written as "%"
// and two upper-case hex digits: RFC 3986's escaping in RFC 8089's form. The host is left
// empty, which every reader takes for this machine: GIO drops whatever host it finds, Qt
// reads a host name as another machine's share, and this framework's own drop target reads
// "file://localhost/x" as the relative path "localhost/x". Empty for a file with no path.
juce::String Of(const juce::File& file);
} // namespace FileUri
