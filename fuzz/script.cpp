/*
 * Turns an input into calls on a Rig: each line of text is a verb's name, an index and a value,
 * and play() applies them in order before it shoots two frames. mutateScript() parses the same
 * text into steps, changes a few and prints them back, so mutated inputs remain scripts instead of
 * random bytes. Both go through parse(), which skips unknown names and brings indices into range.
 */
#include "fuzz/script.h"

#include <algorithm>
#include <random>
#include <sstream>

namespace fuzz {
namespace {

// Bounds the time of one input. A mutation may print up to four steps more, which the next parse()
// leaves out.
constexpr size_t kMaxSteps = 48;

struct Step {
    // Points into the table of verbs().
    const Verb* verb;
    size_t index;
    int32_t value;
};

std::vector<Step> parse(std::span<const uint8_t> script)
{
    std::vector<Step> steps;
    std::istringstream lines(std::string(script.begin(), script.end()));
    for (std::string line; steps.size() < kMaxSteps && std::getline(lines, line);) {
        std::string name;
        Step step{};
        // Missing or unreadable numbers become 0, so a line with only a name still counts.
        std::istringstream(line) >> name >> step.index >> step.value;
        if (const auto verb = std::ranges::find(verbs(), name, &Verb::name);
            verb != verbs().end()) {
            // An index of 70 for a verb with 64 indices becomes 6. No verb may have zero indices.
            steps.push_back({&*verb, step.index % verb->indices, step.value});
        }
    }
    return steps;
}

size_t print(std::span<const Step> steps, std::span<uint8_t> buffer)
{
    std::ostringstream lines;
    for (const auto& [verb, index, value] : steps) {
        lines << verb->name << ' ' << index << ' ' << value << '\n';
    }
    // The cut may fall within a line; parse() copes with the remainder.
    const std::string_view text = lines.view().substr(0, buffer.size());
    std::ranges::copy(text, buffer.begin());
    return text.size();
}

class Mutator {
public:
    explicit Mutator(unsigned seed) : m_random(seed) {}

    void mutate(std::vector<Step>& steps)
    {
        const auto anyPlace = [&] { return steps.begin() + below(steps.size() + 1); };
        // Insertion has two chances in five, and is the only choice for an empty script.
        if (steps.empty() || below(5) < 2) {
            steps.insert(anyPlace(), newStep());
            return;
        }
        const auto step = steps.begin() + below(steps.size());
        switch (below(6)) {
        case 0:
            steps.erase(step);
            break;
        case 1:
            std::iter_swap(step, steps.begin() + below(steps.size()));
            break;
        case 2: // neighbouring words often work together
            // The index may pass the verb's last one; parse() wraps it to 0.
            steps.insert(step, {step->verb, step->index + 1, below(2) ? step->value : newValue()});
            break;
        case 3:
            // Moves by -8 to 8, in 64 bits so that the sum cannot overflow.
            step->value = static_cast<int32_t>(int64_t{step->value} + below(17) - 8);
            break;
        default:
            step->value = newValue();
        }
    }

    int below(size_t limit) { return static_cast<int>(m_random() % limit); }

private:
    Step newStep()
    {
        constexpr int kMaxWeight = 32;
        while (true) {
            const Verb& verb = verbs()[below(verbs().size())];
            // A weight of 8 is accepted 8 times in 32. At least one verb needs a positive weight,
            // or the loop never ends.
            if (below(kMaxWeight) < verb.weight) {
                return {&verb, static_cast<size_t>(below(verb.indices)), newValue()};
            }
        }
    }

    int32_t newValue() { return tellingValue(m_random); }

    std::mt19937 m_random;
};

} // namespace

int32_t tellingValue(std::mt19937& random)
{
    const auto below = [&](unsigned limit) { return static_cast<int>(random() % limit); };
    switch (below(10)) {
    case 0:
        return below(2) ? INT32_MAX - below(2) : INT32_MIN + below(2);
    case 1:
        // Powers of two and their neighbours: a shift of 6 gives 63, 64 or 65.
        return static_cast<int32_t>((int64_t{1} << below(32)) + below(3) - 1);
    case 2:
        // The shift keeps the sign and varies the magnitude: 28 leaves -8 to 7.
        return static_cast<int32_t>(random()) >> below(32);
    case 3: // packed decimal fields
        // For example 12 * 100 + 3 = 1203, or 451203 with 45 above it. The largest, 999991909,
        // fits an int.
        return below(20) * 100 + below(10) + (below(2) ? below(100000) * 10000 : 0);
    case 4:
    case 5:
        return below(1100);
    case 6:
        return below(130);
    default:
        return below(below(2) ? 5 : 18);
    }
}

void play(Road road, std::span<const uint8_t> script)
{
    Rig rig(road);
    for (const auto& [verb, index, value] : parse(script)) {
        verb->apply(rig, index, value);
    }
    // Even an empty script runs the engine, and the second frame meets what the first left behind.
    rig.shoot();
    rig.shoot();
}

size_t mutateScript(std::span<uint8_t> buffer, size_t size, unsigned seed)
{
    constexpr int kMaxChanges = 4;

    Mutator mutator(seed);
    std::vector<Step> steps = parse(buffer.first(size));
    // Counts down to 0 inclusive, so one to four changes are made.
    for (int changes = mutator.below(kMaxChanges); changes >= 0; --changes) {
        mutator.mutate(steps);
    }
    return print(steps, buffer);
}

} // namespace fuzz
