/*
 * Keeps the log of started jobs as one list in the settings store and counts its entries by kind.
 * Both kinds share that list: the functions without arguments pass true for encryption or false
 * for decryption to the overloads that do the work. Recording reads the whole list, trims it,
 * appends and writes it back.
 */
#include "UsageGatherer.h"

#include "AutomaticDeletionHelper.h"
#include "SettingsStore.h"

#include <chrono>
#include <utility>

namespace ufw {

void UsageGatherer::recordEncryption()
{
    recordEncryption(true);
}

void UsageGatherer::recordDecryption()
{
    recordEncryption(false);
}

std::size_t UsageGatherer::numberOfRecordedEncryptions()
{
    return numberOfRecordedEncryptions(true);
}

std::size_t UsageGatherer::numberOfRecordedDecryptions()
{
    return numberOfRecordedEncryptions(false);
}

void UsageGatherer::recordEncryption(bool isEncryption)
{
    auto& settings = standardSettings();
    settings.synchronize();
    SettingsList records = settings.arrayForKey(kUsageInformationUserDefault).value_or(SettingsList {});
    // Makes room for the new record. With 500 records one is erased, and with 620 the oldest 121
    // go; either way 499 remain and the append brings the list to 500.
    if (records.size() >= kMaximumNumberOfRecords) {
        records.erase(records.begin(),
            records.begin() + static_cast<std::ptrdiff_t>(records.size() - (kMaximumNumberOfRecords - 1)));
    }
    // Built element by element: a braced list of variants trips a false
    // -Warray-bounds in g++ 12.
    SettingsList record;
    record.reserve(2);
    // The order matters: the count below reads the flag at index 1.
    record.emplace_back(std::chrono::system_clock::now());
    record.emplace_back(isEncryption);
    records.emplace_back(std::move(record));
    settings.setObject(kUsageInformationUserDefault, records);
}

std::size_t UsageGatherer::numberOfRecordedEncryptions(bool isEncryption)
{
    auto& settings = standardSettings();
    settings.synchronize();
    const auto records = settings.arrayForKey(kUsageInformationUserDefault);
    if (!records) {
        return 0;
    }
    std::size_t count = 0;
    for (const auto& record : *records) {
        // A record edited from outside into another shape does not count.
        const auto* fields = record.get<SettingsList>();
        // The null and size tests must come before the access to index 1.
        if (fields != nullptr && fields->size() > 1 && (*fields)[1].boolValue() == isEncryption) {
            ++count;
        }
    }
    return count;
}

} // namespace ufw
