#pragma once

// The SAX handler of "vxpdirs.xml". Qt's SAX classes are deprecated; this is
// the one place that uses them, so their warnings are silenced here only.

#include <QIODevice>
#include <QString>
#include <QtGlobal>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>

namespace Vexmor {
namespace Model {

// Collects the text of every "oocdpath" element (case-sensitive local name).
class OocdPathXmlHandler : public QXmlDefaultHandler
{
public:
    bool startElement(const QString& namespaceURI, const QString& localName, const QString& qName,
                      const QXmlAttributes& atts) override;
    bool endElement(const QString& namespaceURI, const QString& localName, const QString& qName) override;
    bool characters(const QString& ch) override;
    // Keeps the parser's description of a fatal error; the parse still stops there.
    bool fatalError(const QXmlParseException& exception) override;

    QString path;
    bool insideElement = false;
    QString errorText;
};

QT_WARNING_POP

// Reads the "oocdpath" text of an XML document that `device` holds. Returns
// false, with the parser's description in `error`, when the document is not
// well-formed; `path` is then meaningless.
bool readOocdPathXml(QIODevice* device, QString* path, QString* error);

} // namespace Model
} // namespace Vexmor
