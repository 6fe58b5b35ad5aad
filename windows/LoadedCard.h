#pragma once

#include "serverlink/RegisterCalls.h"

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nakazy {

class FieldBox;

// The order card's five boxes and what the program last filled them with: the order (year
// and number) they were loaded for, whether that load came through whole, and for each field
// its text as stored beside what its box shows of it (a box cuts a text longer than its
// limit).
//
// A box that still holds what it was given is not edited, and a save writes the field's
// stored text back whole; a box the clerk changed is written as it stands.
class LoadedCard
{
public:
    using Boxes = std::array<FieldBox*, kFieldCount>;
    // The texts of the edited boxes, by index.
    using Edits = std::array<std::optional<QString>, kFieldCount>;

    // `boxes` is the window's, filled in before the card is used.
    explicit LoadedCard(const Boxes& boxes) : boxes_(boxes) {}

    // A load of the order starts: nothing of it is in the boxes yet.
    void begin(std::u16string year, std::u16string number);
    // Shows field `index` as stored, in its box, and keeps it whole.
    void put(int index, const QString& stored);
    void empty();
    // The load is over: whole when every run of it came through.
    void finish(bool whole) { whole_ = whole; }
    // The boxes stand for that order as they are (the register holds nothing under it).
    void takeOver(std::u16string year, std::u16string number);
    // A save wrote `texts`: the order now holds them, and the boxes no edit of it.
    void written(const CardTexts& texts);

    // Whether the boxes were loaded whole for that order.
    bool holds(std::u16string_view year, std::u16string_view number) const;
    bool edited() const;
    Edits edits() const;
    // Puts the edits back into their boxes, still edits of what the card holds.
    void putBack(const Edits& edits);

    // What a save writes of field `index`.
    QString textToWrite(int index) const;
    CardTexts textsToWrite() const;

private:
    bool edited(std::size_t index) const;

    const Boxes& boxes_;
    std::u16string year_;
    std::u16string number_;
    bool whole_ = false;
    std::array<QString, kFieldCount> stored_;
    std::array<QString, kFieldCount> shown_;
};

} // namespace nakazy
