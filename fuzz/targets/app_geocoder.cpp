// The geocoding service's answers: a search's first place as a point, and a city search's places
// as suggestions. A point is a place on Earth; suggestions have a city, none twice, sorted by name.
#include "app_support.h"
#include "fuzz_input.h"

#include "services/customers/address_service.h"
#include "utils/app_exception.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray answer = fuzz::bytes(fuzz::text(data, size));
    if (const std::optional<GeoPoint> point = AddressService::pointOf(answer))
        fuzz::check(std::abs(point->latitude) <= 90 && std::abs(point->longitude) <= 180, "a point is on Earth",
                    answer.toStdString());
    try {
        const QList<AddressSuggestion> suggestions = AddressService::suggestionsOf(answer);
        for (qsizetype i = 0; i < suggestions.size(); ++i) {
            fuzz::check(!suggestions.at(i).city.isEmpty(), "a suggestion has its city");
            if (i > 0)
                fuzz::check(!(suggestions.at(i).city.toLower() < suggestions.at(i - 1).city.toLower()),
                            "suggestions are sorted by name");
        }
    } catch (const FormatException &) {
    }
    return 0;
}
