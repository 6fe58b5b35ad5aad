/*
 * Tells the clerk's edits from loaded text by comparing each box with what it showed when last
 * filled or saved. A load goes through begin(), put() for the fields and finish(); from begin()
 * on, holds() denies the order until finish(true) or takeOver(). The save takes its texts from
 * textsToWrite() and hands them back to written(), which makes them the new state to compare with.
 */
#include "LoadedCard.h"

#include "FieldBox.h"

namespace nakazy {

namespace {
std::size_t at(int index)
{
    return static_cast<std::size_t>(index);
}
} // namespace

void LoadedCard::begin(std::u16string year, std::u16string number)
{
    year_ = std::move(year);
    number_ = std::move(number);
    whole_ = false;
}

void LoadedCard::put(int index, const QString& stored)
{
    FieldBox* box = boxes_.at(at(index));
    box->setText(stored);
    stored_.at(at(index)) = stored;
    // Read back from the box, which may have cut the text: of 120 characters a box limited to 100
    // shows 100, and compared with all 120 it would count as edited and be saved cut.
    shown_.at(at(index)) = box->text();
}

void LoadedCard::empty()
{
    for (int index = 0; index < kFieldCount; ++index)
        put(index, QString());
}

void LoadedCard::takeOver(std::u16string year, std::u16string number)
{
    year_ = std::move(year);
    number_ = std::move(number);
    whole_ = true;
}

void LoadedCard::written(const CardTexts& texts)
{
    for (std::size_t index = 0; index < texts.size(); ++index) {
        stored_[index] = QString::fromStdU16String(texts[index]);
        shown_[index] = boxes_[index]->text();
    }
}

bool LoadedCard::holds(std::u16string_view year, std::u16string_view number) const
{
    return whole_ && year == year_ && number == number_;
}

bool LoadedCard::edited(std::size_t index) const
{
    return boxes_[index]->text() != shown_[index];
}

bool LoadedCard::edited() const
{
    for (std::size_t index = 0; index < boxes_.size(); ++index)
        if (edited(index))
            return true;
    return false;
}

LoadedCard::Edits LoadedCard::edits() const
{
    Edits edits;
    for (std::size_t index = 0; index < boxes_.size(); ++index)
        if (edited(index))
            edits[index] = boxes_[index]->text();
    return edits;
}

void LoadedCard::putBack(const Edits& edits)
{
    // shown_ is left alone, so a text put back still counts as edited unless it equals what the
    // box was just loaded with.
    for (std::size_t index = 0; index < edits.size(); ++index)
        if (edits[index])
            boxes_[index]->setText(*edits[index]);
}

QString LoadedCard::textToWrite(int index) const
{
    return edited(at(index)) ? boxes_.at(at(index))->text() : stored_.at(at(index));
}

CardTexts LoadedCard::textsToWrite() const
{
    CardTexts texts;
    for (int index = 0; index < kFieldCount; ++index)
        texts[at(index)] = textToWrite(index).toStdU16String();
    return texts;
}

} // namespace nakazy
