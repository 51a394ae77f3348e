/*
 * Pulls the text of the "oocdpath" elements out of an XML document with Qt's SAX reader. The
 * reader calls the handler as it meets tags and text; a flag set between start and end tag decides
 * which text is kept. The parse result and the collected strings are then handed to the caller.
 */
#include "model/oocdpathxmlhandler.h"

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

namespace Vexmor {
namespace Model {

namespace {
const QString OocdPathElement = QStringLiteral("oocdpath");
}

bool OocdPathXmlHandler::startElement(const QString&, const QString& localName, const QString&,
                                      const QXmlAttributes&)
{
    if (localName == OocdPathElement)
        insideElement = true;
    return true;
}

bool OocdPathXmlHandler::endElement(const QString&, const QString& localName, const QString&)
{
    if (localName == OocdPathElement)
        insideElement = false;
    return true;
}

// Appends because a SAX reader may deliver one element's text in several pieces; assigning would
// keep only the last one.
bool OocdPathXmlHandler::characters(const QString& ch)
{
    if (insideElement)
        path += ch;
    return true;
}

bool OocdPathXmlHandler::fatalError(const QXmlParseException& exception)
{
    // The message goes in last, so a "%1" inside it is not taken for a place marker.
    errorText = QStringLiteral("line %1, column %2: %3")
                    .arg(exception.lineNumber())
                    .arg(exception.columnNumber())
                    .arg(exception.message());
    return false;
}

// Both output pointers must be valid, as both are written on every call. After a success `error`
// still holds the fallback text, so only the return value tells the outcome.
bool readOocdPathXml(QIODevice* device, QString* path, QString* error)
{
    OocdPathXmlHandler handler;
    QXmlInputSource source(device);
    QXmlSimpleReader reader;
    reader.setContentHandler(&handler);
    // Without this registration fatalError() would not be called and the position of the error
    // would be lost.
    reader.setErrorHandler(&handler);
    const bool ok = reader.parse(&source);
    *path = handler.path;
    *error = handler.errorText.isEmpty() ? QStringLiteral("not well-formed XML") : handler.errorText;
    return ok;
}

} // namespace Model
} // namespace Vexmor

QT_WARNING_POP
