// File names kept as the system's bytes, and shown escaped in messages.
#ifndef FILE_NAMES_H
#define FILE_NAMES_H

#include <QString>

class QUrl;

// File names as the system has them: bytes, which need not be valid text in
// the locale's encoding (a Latin-1 name from an old archive under UTF-8).
namespace FileNames {

// Makes the locale's text conversion keep every byte it cannot decode, as a
// code point of its own, so that QFile::encodeName gives back the very bytes
// QFile::decodeName and the command line were given. Before QApplication.
void keepUndecodableBytes();

// What a file: URI names, read as bytes: its escapes are the file name's
// bytes, whatever the locale's encoding. The scheme's case does not matter.
enum class UriFile {
    Local,    // a file of this machine: no host, localhost or its host name
    Remote,   // a file of another host
    Invalid,  // not an absolute file URI, a bad escape, an escaped NUL, a query or a fragment
};
// `name` is set to the local file's name.
UriFile fromUri(const QByteArray& uri, QString* name);

// Whether the word is a file: URI rather than a path.
bool isUri(const QString& word);

// The local file a dropped URL names; empty for any other URL.
QString fromUrl(const QUrl& url);

// The name for a message, on one line: a line feed shown as \n, a tab as
// \t, other control characters and bytes that are not text as \xNN.
QString shown(const QString& name);

}  // namespace FileNames

#endif  // FILE_NAMES_H
