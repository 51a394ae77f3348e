#pragma once

// What every image-reader fuzz target shares: the readers open files by path,
// so each input is written to one private file first.

#include "images/imageparser.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace Fuzz {

// The file that holds the current input; created once per process in the
// temporary directory and removed at exit.
QString inputFile(const uint8_t* data, size_t size);

// Walks the layout and reads a few dwords, among them one the input names;
// every Model::Exception is an expected outcome.
void exercise(Vexmor::VxpModel::ImageParser::ImageParser& reader, const uint8_t* data, size_t size);

// Drops the readers' log lines, which would only slow the fuzzer down.
void silenceLog();

} // namespace Fuzz
