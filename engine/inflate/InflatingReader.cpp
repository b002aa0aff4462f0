#include "InflatingReader.h"

#include "InflationInput.h"

#include "InternalInconsistency.h"

#include <utility>

namespace ufw {

InflatingReader::InflatingReader(
    const ReadInBlock& readInBlock, std::unique_ptr<Inflater> inflater, std::size_t outputSize)
    : _readInBlock(readInBlock)
    , _inflater(std::move(inflater))
    , _output(std::make_unique<std::uint8_t[]>(outputSize))
    , _outputSize(outputSize)
{
    UFW_CHECK(_inflater != nullptr && outputSize > 0, "inflater and output room expected");
}

InflatingReader::~InflatingReader() = default;

InflatingReader::Result InflatingReader::finishWith(Outcome outcome, std::string errorText)
{
    _finished = true;
    _finalOutcome = outcome;
    _errorText = std::move(errorText);
    _piece.reset();
    _unread = {};
    return { outcome, {} };
}

bool InflatingReader::fetchPiece()
{
    // The previous piece is used up: give it back before asking for the next.
    _piece.reset();
    _unread = {};
    ReadInPiece piece;
    if (!_readInBlock(piece)) {
        return false; // nothing is handed over with a failure
    }
    detail::takeInflationInput(std::move(piece), _piece, _unread, _inputEnded);
    return true;
}

InflatingReader::Result InflatingReader::read()
{
    if (_finished) {
        return { _finalOutcome, {} };
    }
    const std::span<std::uint8_t> output(_output.get(), _outputSize);
    for (;;) {
        Inflater::Progress progress;
        if (!_inflater->inflate(_unread, output, progress)) {
            return finishWith(Outcome::corrupt, _inflater->errorText());
        }
        _unread = _unread.subspan(progress.consumed);
        if (progress.produced > 0) {
            _bytesProduced += progress.produced;
            return { Outcome::data, output.first(progress.produced) };
        }
        if (!_unread.empty()) {
            if (progress.consumed == 0) {
                return finishWith(Outcome::corrupt, "gzip decoder made no progress");
            }
            continue;
        }
        if (_inputEnded) {
            if (_inflater->isAtEndOfStream()) {
                return finishWith(Outcome::end);
            }
            return finishWith(Outcome::corrupt, "unexpected end of the gzip stream");
        }
        if (!fetchPiece()) {
            return finishWith(Outcome::readInFailed);
        }
    }
}

bool InflatingReader::drainToEnd()
{
    for (;;) {
        const Result result = read();
        if (result.outcome != Outcome::data) {
            return result.outcome == Outcome::end;
        }
    }
}

} // namespace ufw
