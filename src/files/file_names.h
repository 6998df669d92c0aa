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

// The local file a dropped URL names, from its bytes; empty for others,
// and for a file:// URL of a host other than this one (none, or localhost).
QString fromUrl(const QUrl& url);

// Whether a file:// URL names a file of this machine.
bool isLocal(const QUrl& url);

// The name for a message, on one line: a line feed shown as \n, a tab as
// \t, other control characters and bytes that are not text as \xNN.
QString shown(const QString& name);

}  // namespace FileNames

#endif  // FILE_NAMES_H
