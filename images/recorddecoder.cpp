/*
 * Builds the messages of a record format from its texts and turns a refused line into an exception
 * that names file, line and cause. Framing only finds that a line is no record; reject() then runs
 * the format's verify() first, so that its more exact message wins.
 */
#include "images/recorddecoder.h"

#include "model/vxmodelexception.h"

#include <QObject>

#include <utility>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

using Model::ErrorCode;
using Model::Exception;

RecordDecoder::RecordDecoder(const QString& path, Texts texts)
    : m_path(path)
    , m_texts(std::move(texts))
{
}

QString RecordDecoder::openFailedMessage() const
{
    return m_texts.openFailed.arg(m_path);
}

QString RecordDecoder::notFoundMessage(const QString& address) const
{
    return m_texts.notFound.arg(address);
}

void RecordDecoder::throwBadRecord(const LineReader::Line& line, const QString& what) const
{
    throw Exception(m_texts.badRecord.arg(m_path, QString::number(line.number), what), ErrorCode::InvalidInput);
}

void RecordDecoder::reject(const LineReader::Line& line) const
{
    verify(line);
    // The framing is looser than the full check, so that never passes here.
    throwBadRecord(line, QObject::tr("malformed record"));
}

void RecordDecoder::checkLineHolds(const LineReader::Line& line) const
{
    // An overlong line is handed out with size 0, so this test has to come first or the line would
    // be reported as empty.
    if (line.overlong)
        throwBadRecord(line, QObject::tr("the line is longer than any record"));
    if (line.size == 0)
        throwBadRecord(line, QObject::tr("empty line"));
}

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
