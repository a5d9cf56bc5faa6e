#include "HostedPlugin.h"
#include "MessageLoop.h"
#include "QRecords.h"
#include "QStateBlob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

// The checks a strict plug-in validator runs, made through the hosted VST3 and LV2 instances:
// what a host can see and do, never the processor class itself.
namespace
{
constexpr unsigned fixedSeed = 20220501u;

// A sample a host may pass on: finite and not denormal (a denormal costs the host's own
// processing dearly further down the chain).
bool isClean(float sample)
{
    return std::isfinite(sample) && std::fpclassify(sample) != FP_SUBNORMAL;
}

int uncleanSamples(const juce::AudioBuffer<float>& buffer, int numSamples)
{
    int count = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < numSamples; ++i)
            count += isClean(buffer.getSample(c, i)) ? 0 : 1;
    return count;
}

float loudest(const juce::AudioBuffer<float>& buffer, int numSamples)
{
    float level = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        level = std::max(level, buffer.getMagnitude(c, 0, numSamples));
    return level;
}

// The seven parameters of the plug-in, without the ones a wrapper adds (bypass, program).
const char* const parameterNames[] = {
    "Gain", "Pan", "Reverb", "Glide Time", "Filter Cutoff Frequency", "LFO Rate", "LFO Depth"};
constexpr int numParameters = 7;

// Both formats run the same checks; the fixture keeps the format objects alive for longer than
// the instances made from them.
class Validation : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        if (!isVst3())
            skipWithoutLv2Bundle();
    }

    bool isVst3() const { return juce::String(GetParam()) == "VST3"; }

    // A fresh instance, scanning the folder the settings file names at construction.
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        const auto d = isVst3() ? describe(vst3) : describe(lv2);
        if (d == nullptr)
        {
            ADD_FAILURE() << "no " << GetParam() << " plug-in in the build";
            return nullptr;
        }
        return instantiate(isVst3() ? static_cast<juce::AudioPluginFormat&>(vst3) : lv2, *d);
    }

    // The state a host keeps wraps the plug-in's own blob: base64 text in an XML element under
    // VST3, a Turtle literal under LV2. These reach that blob, so hostile bytes get past the
    // host's own parsing and into the plug-in.
    juce::MemoryBlock pluginBlob(const juce::MemoryBlock& hostState) const
    {
        juce::MemoryBlock blob;
        blob.fromBase64Encoding(blobText(hostState));
        return blob;
    }

    juce::MemoryBlock withPluginBlob(const juce::MemoryBlock& hostState,
                                     const juce::MemoryBlock& blob) const
    {
        const auto text = blob.toBase64Encoding();
        if (isVst3())
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary(
                hostState.getData(), static_cast<int>(hostState.getSize()));
            juce::MemoryBlock result;
            if (xml == nullptr || xml->getChildByName("IComponent") == nullptr)
                return result;
            auto* component = xml->getChildByName("IComponent");
            component->deleteAllTextElements();
            component->addTextElement(text);
            juce::AudioProcessor::copyXmlToBinary(*xml, result);
            return result;
        }
        const auto turtle = hostState.toString();
        const auto [start, end] = literalAfterStateKey(turtle);
        const auto replaced = turtle.substring(0, start) + text + turtle.substring(end);
        return juce::MemoryBlock(replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
    }

    // A fresh instance on the library's folder, prepared, with its instrument loaded and sounding.
    std::unique_ptr<juce::AudioPluginInstance> loadPlaying(const HostLibrary& library)
    {
        HostLibrary::rememberFolder(library.folder.getFullPathName());
        auto plugin = load();
        if (plugin == nullptr)
            return nullptr;
        plugin->prepareToPlay(hostRate, hostBlock);
        if (levelOnceLoaded(*plugin) <= 0.0f)
            ADD_FAILURE() << "the instrument never sounded";
        return plugin;
    }

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;

private:
    juce::String blobText(const juce::MemoryBlock& hostState) const
    {
        if (isVst3())
        {
            const auto xml = juce::AudioProcessor::getXmlFromBinary(
                hostState.getData(), static_cast<int>(hostState.getSize()));
            const auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
            return component != nullptr ? component->getAllSubText() : juce::String();
        }
        const auto turtle = hostState.toString();
        const auto [start, end] = literalAfterStateKey(turtle);
        return turtle.substring(start, end);
    }

    // The characters between the quotes of the literal that follows the wrapper's state key.
    static std::pair<int, int> literalAfterStateKey(const juce::String& turtle)
    {
        const int key = turtle.indexOf("StateString");
        const int open = key < 0 ? -1 : turtle.indexOfChar(key, '"');
        const int close = open < 0 ? -1 : turtle.indexOfChar(open + 1, '"');
        if (close < 0)
            return {0, 0};
        return {open + 1, close};
    }
};

INSTANTIATE_TEST_SUITE_P(Formats, Validation, testing::Values("VST3", "LV2"),
                         [](const auto& info) { return std::string(info.param); });

// One held note through blocks of blockSize; the loudest output sample and the count of unclean
// ones.
std::pair<float, int> playNote(juce::AudioPluginInstance& plugin, int blockSize, int numBlocks)
{
    juce::AudioBuffer<float> buffer(plugin.getTotalNumOutputChannels(), blockSize);
    float level = 0.0f;
    int unclean = 0;
    for (int block = 0; block < numBlocks; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0);
        if (block == numBlocks - 1)
            midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
        buffer.clear();
        plugin.processBlock(buffer, midi);
        level = std::max(level, loudest(buffer, blockSize));
        unclean += uncleanSamples(buffer, blockSize);
    }
    return {level, unclean};
}
} // namespace

// ------------------------------------------------------------------------------------ buses

// Output 1 must stay stereo; Outputs 2 to 16 are stereo or disabled; nothing else. LV2 has
// fixed, required ports: a host there can only take the declared layout. VST3 lets the host
// switch any bus off (JUCE's wrapper always accepts it and keeps the processor's own layout),
// so Output 1 disabled is the host's right there, not a layout the plug-in is asked about.
TEST_P(Validation, OffersAndRefusesBusLayouts)
{
    HostLibrary library;
    HostLibrary::rememberFolder(library.folder.getFullPathName());
    const auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const auto stereoEverywhere = plugin->getBusesLayout();
    ASSERT_EQ(stereoEverywhere.outputBuses.size(), 16);
    ASSERT_TRUE(stereoEverywhere.inputBuses.isEmpty());

    struct LayoutCase
    {
        const char* what;
        int bus; // 0 is "Output 1"
        juce::AudioChannelSet set;
        bool vst3Accepts, lv2Accepts;
    };
    const LayoutCase cases[] = {
        {"Output 1 mono", 0, juce::AudioChannelSet::mono(), false, false},
        {"Output 1 as 5.1", 0, juce::AudioChannelSet::create5point1(), false, false},
        {"Output 1 disabled", 0, juce::AudioChannelSet::disabled(), true, false},
        {"Output 2 disabled", 1, juce::AudioChannelSet::disabled(), true, false},
        {"Output 16 disabled", 15, juce::AudioChannelSet::disabled(), true, false},
        {"Output 2 as 5.1", 1, juce::AudioChannelSet::create5point1(), false, false},
        {"Output 2 mono", 1, juce::AudioChannelSet::mono(), false, false},
        {"Output 2 stereo", 1, juce::AudioChannelSet::stereo(), true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto layout = stereoEverywhere;
        layout.getChannelSet(false, c.bus) = c.set;
        const bool accepts = isVst3() ? c.vst3Accepts : c.lv2Accepts;
        EXPECT_EQ(plugin->checkBusesLayoutSupported(layout), accepts);
        ASSERT_EQ(plugin->setBusesLayout(layout), accepts);
        if (!accepts)
        {
            EXPECT_EQ(plugin->getBusesLayout(), stereoEverywhere);
            continue;
        }
        EXPECT_EQ(plugin->getTotalNumOutputChannels(), 2 * 16 - 2 + c.set.size());

        // The instance still plays into the channels the host gave it.
        plugin->prepareToPlay(hostRate, hostBlock);
        if (c.bus != 0 || !c.set.isDisabled())
            EXPECT_GT(levelOnceLoaded(*plugin), 0.0f);
        const auto [level, unclean] = playNote(*plugin, hostBlock, 8);
        EXPECT_EQ(unclean, 0);
        plugin->releaseResources();
        ASSERT_TRUE(plugin->setBusesLayout(stereoEverywhere));
    }
}

// ------------------------------------------------------------------------------- parameters

// Host threads and the message thread set random values at once while another thread plays;
// afterwards each parameter holds the value its last writer set.
TEST_P(Validation, TakesParametersFromEveryThreadWhilePlaying)
{
    HostLibrary library;
    HostLibrary::rememberFolder(library.folder.getFullPathName());
    const auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    std::vector<juce::AudioProcessorParameter*> parameters;
    for (const auto* name : parameterNames)
    {
        parameters.push_back(findParameter(*plugin, name));
        ASSERT_NE(parameters.back(), nullptr) << name;
    }
    plugin->prepareToPlay(hostRate, hostBlock);
    // A load finishing later would bring the instrument's own settings back.
    ASSERT_GT(levelOnceLoaded(*plugin), 0.0f);

    constexpr int hostThreads = 2, messageWriter = hostThreads, writers = hostThreads + 1;
    constexpr int setsPerHostThread = 3000;
    // lastSet[writer][parameter]: the last value that writer set, or -1.
    std::vector<std::vector<float>> lastSet(writers, std::vector<float>(numParameters, -1.0f));
    const auto setOne = [&](std::mt19937& random, int writer)
    {
        const int p = std::uniform_int_distribution<int>(0, numParameters - 1)(random);
        const float value = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        parameters[static_cast<std::size_t>(p)]->setValueNotifyingHost(value);
        lastSet[static_cast<std::size_t>(writer)][static_cast<std::size_t>(p)] = value;
    };

    std::atomic<bool> stopAudio{false};
    std::atomic<int> unclean{0};
    std::thread audio(
        [&]
        {
            while (!stopAudio.load())
                unclean += playNote(*plugin, 256, 4).second;
        });
    std::atomic<int> hostThreadsRunning{hostThreads};
    std::vector<std::thread> host;
    for (int t = 0; t < hostThreads; ++t)
        host.emplace_back(
            [&, t]
            {
                std::mt19937 random(fixedSeed + static_cast<unsigned>(t));
                for (int i = 0; i < setsPerHostThread; ++i)
                    setOne(random, t);
                --hostThreadsRunning;
            });
    std::mt19937 messageRandom(fixedSeed + messageWriter);
    while (hostThreadsRunning.load() > 0)
    {
        setOne(messageRandom, messageWriter);
        ASSERT_TRUE(runPostedMessages());
    }
    for (auto& thread : host)
        thread.join();
    stopAudio.store(true);
    audio.join();
    EXPECT_EQ(unclean.load(), 0);

    // Let the host hand the last values on (VST3 sends them with the next blocks and from the
    // message thread), then read them back.
    ASSERT_TRUE(runPostedMessages());
    playNote(*plugin, hostBlock, 4);
    for (int p = 0; p < numParameters; ++p)
    {
        SCOPED_TRACE(parameterNames[p]);
        const float value = parameters[static_cast<std::size_t>(p)]->getValue();
        bool matchesALastValue = false;
        for (const auto& writer : lastSet)
            matchesALastValue |= std::abs(writer[static_cast<std::size_t>(p)] - value) < 1.0e-5f;
        EXPECT_TRUE(matchesALastValue) << value;
    }
    plugin->releaseResources();
}

// ----------------------------------------------------------------------- rates and blocks

// Every rate with every block size: notes, controllers and pitch bend, and nothing in the
// output a host could choke on. Sound appears at each; the instrument loads again whenever the
// host re-creates the plug-in for a new rate (JUCE's LV2 host does).
TEST_P(Validation, PlaysCleanlyAtEveryRateAndBlockSize)
{
    HostLibrary library;
    HostLibrary::rememberFolder(library.folder.getFullPathName());
    const auto plugin = load();
    ASSERT_NE(plugin, nullptr);

    const double rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
    const int blockSizes[] = {1, 2, 64, 511, 4096, 8192};
    constexpr int maxBlock = 8192, eventSteps = 16;
    for (const double rate : rates)
    {
        plugin->releaseResources();
        plugin->prepareToPlay(rate, maxBlock);
        ASSERT_GT(levelOnceLoaded(*plugin), 0.0f) << rate << " Hz: the instrument never played";
        for (const int blockSize : blockSizes)
        {
            SCOPED_TRACE(juce::String(rate) + " Hz, blocks of " + juce::String(blockSize));
            // A twentieth of a second, and at least two blocks.
            const int frames = std::max(2 * blockSize, static_cast<int>(rate / 20.0));
            std::multimap<int, juce::MidiMessage> events;
            events.emplace(0, juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)));
            events.emplace(frames / 8,
                           juce::MidiMessage::noteOn(1, 67, static_cast<juce::uint8>(80)));
            events.emplace(frames / 4, juce::MidiMessage::controllerEvent(1, 64, 127));
            for (int step = 0; step < eventSteps; ++step)
            {
                const int at = frames * step / eventSteps;
                const int sweep = 127 * step / (eventSteps - 1);
                events.emplace(at,
                               juce::MidiMessage::pitchWheel(1, 16383 * step / (eventSteps - 1)));
                events.emplace(at, juce::MidiMessage::controllerEvent(1, 1, sweep));
                events.emplace(at, juce::MidiMessage::controllerEvent(1, 7, 127 - sweep));
                events.emplace(at, juce::MidiMessage::controllerEvent(1, 10, sweep));
                events.emplace(at, juce::MidiMessage::controllerEvent(1, 11, sweep));
            }
            events.emplace(3 * frames / 4, juce::MidiMessage::noteOff(1, 60));
            events.emplace(3 * frames / 4, juce::MidiMessage::noteOff(1, 67));
            events.emplace(3 * frames / 4, juce::MidiMessage::controllerEvent(1, 64, 0));

            juce::AudioBuffer<float> buffer(plugin->getTotalNumOutputChannels(), blockSize);
            float level = 0.0f;
            int unclean = 0;
            auto next = events.begin();
            for (int start = 0; start < frames; start += blockSize)
            {
                juce::MidiBuffer midi;
                for (; next != events.end() && next->first < start + blockSize; ++next)
                    midi.addEvent(next->second, next->first - start);
                buffer.clear();
                plugin->processBlock(buffer, midi);
                level = std::max(level, loudest(buffer, blockSize));
                unclean += uncleanSamples(buffer, blockSize);
            }
            // Settle: all notes off, then a block of whatever tail remains.
            juce::MidiBuffer allOff;
            allOff.addEvent(juce::MidiMessage::allNotesOff(1), 0);
            allOff.addEvent(juce::MidiMessage::pitchWheel(1, 8192), 0);
            buffer.clear();
            plugin->processBlock(buffer, allOff);
            unclean += uncleanSamples(buffer, blockSize);
            EXPECT_EQ(unclean, 0);
            EXPECT_GT(level, 0.0f);
        }
    }
    plugin->releaseResources();
}

// ------------------------------------------------------------------------------------ state

namespace
{
// Plays until the loudest sample of a held note comes within tolerance of expected (a restore
// reloads the instrument in the background), or gives up after a while; the last level heard.
float levelSettlingAt(juce::AudioPluginInstance& plugin, float expected, float tolerance)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    float level = 0.0f;
    do
    {
        level = levelOnceLoaded(plugin);
        if (std::abs(level - expected) <= tolerance)
            break;
    } while (std::chrono::steady_clock::now() < limit);
    return level;
}
} // namespace

// A state restored into the instance that saved it brings its settings back over later
// changes; hostile and truncated states reaching the plug-in leave it playing.
TEST_P(Validation, RestoresItsStateIntoItselfAndSurvivesBadStates)
{
    HostLibrary library;
    HostLibrary::rememberFolder(library.folder.getFullPathName());
    const auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(hostRate, hostBlock);
    const float fullLevel = levelOnceLoaded(*plugin);
    ASSERT_GT(fullLevel, 0.0f);
    auto* gain = findParameter(*plugin, "Gain");
    ASSERT_NE(gain, nullptr);

    // -27 dB saved, full level set afterwards, the saved state restored.
    gain->setValueNotifyingHost(0.5f);
    const float quietLevel = fullLevel * std::pow(10.0f, -27.0f / 20.0f);
    const float tolerance = fullLevel * 1.0e-3f;
    ASSERT_NEAR(levelSettlingAt(*plugin, quietLevel, tolerance), quietLevel, tolerance);
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    gain->setValueNotifyingHost(1.0f);
    ASSERT_GT(levelOnceLoaded(*plugin), quietLevel + tolerance);
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_NEAR(levelSettlingAt(*plugin, quietLevel, tolerance), quietLevel, tolerance);
    // The host shows the restored value once the restore is done: the plug-in tells it on the
    // message thread, and the LV2 host hears of it with the next block.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::abs(gain->getValue() - 0.5f) > 1.0e-6f && std::chrono::steady_clock::now() < limit)
    {
        ASSERT_TRUE(runPostedMessages());
        playNote(*plugin, hostBlock, 1);
    }
    EXPECT_NEAR(gain->getValue(), 0.5f, 1.0e-6f);

    const auto blob = pluginBlob(state);
    ASSERT_GT(blob.getSize(), 8u) << "the plug-in's own state was not found in the host's";
    // Put back into the host's state unchanged, the plug-in's blob still restores: the bad
    // blobs below reach the plug-in the same way.
    // (Through 0 and a block first: a host value left stale by the restore would swallow a set
    // to itself.)
    gain->setValueNotifyingHost(0.0f);
    playNote(*plugin, hostBlock, 1);
    gain->setValueNotifyingHost(1.0f);
    ASSERT_GT(levelOnceLoaded(*plugin), quietLevel + tolerance);
    const auto rewrapped = withPluginBlob(state, blob);
    plugin->setStateInformation(rewrapped.getData(), static_cast<int>(rewrapped.getSize()));
    EXPECT_NEAR(levelSettlingAt(*plugin, quietLevel, tolerance), quietLevel, tolerance);

    std::mt19937 random(fixedSeed);
    const auto noise = [&](std::size_t size)
    {
        juce::MemoryBlock bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(random());
        return bytes;
    };
    const auto cut = [&](std::size_t size) { return juce::MemoryBlock(blob.getData(), size); };
    struct BadState
    {
        const char* what;
        juce::MemoryBlock hostState;
    };
    const std::size_t half = blob.getSize() / 2;
    const BadState badStates[] = {
        {"host's state truncated", juce::MemoryBlock(state.getData(), state.getSize() / 2)},
        {"host's state of noise", noise(4096)},
        {"empty blob", withPluginBlob(state, {})},
        {"blob of four bytes", withPluginBlob(state, cut(4))},
        {"blob cut in half", withPluginBlob(state, cut(half))},
        {"blob one byte short", withPluginBlob(state, cut(blob.getSize() - 1))},
        {"blob of noise", withPluginBlob(state, noise(blob.getSize()))},
        {"blob's head with noise after it",
         withPluginBlob(state,
                        [&]
                        {
                            auto bytes = cut(half);
                            bytes.append(noise(blob.getSize()).getData(), blob.getSize());
                            return bytes;
                        }())},
    };
    for (const auto& bad : badStates)
    {
        SCOPED_TRACE(bad.what);
        plugin->setStateInformation(bad.hostState.getData(),
                                    static_cast<int>(bad.hostState.getSize()));
        ASSERT_TRUE(runPostedMessages());
        const auto [level, unclean] = playNote(*plugin, hostBlock, 8);
        EXPECT_EQ(unclean, 0);
        // Whatever the plug-in made of it, a good state still brings the instrument back.
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_NEAR(levelSettlingAt(*plugin, quietLevel, tolerance), quietLevel, tolerance);
    }
    plugin->releaseResources();
}

// A strict validator saves, changes every parameter, restores, and reads the parameters back:
// the restored values must be there (under VST3 at once, not only once the background load is
// done; an LV2 host hears of them with the blocks that follow the restore's load), and stay.
TEST_P(Validation, ShowsARestoredStateInItsParametersAtOnce)
{
    HostLibrary library;
    const auto plugin = loadPlaying(library);
    ASSERT_NE(plugin, nullptr);

    std::vector<juce::AudioProcessorParameter*> parameters;
    for (const char* name : parameterNames)
    {
        parameters.push_back(findParameter(*plugin, name));
        ASSERT_NE(parameters.back(), nullptr) << name;
    }
    // Values a parameter can hold exactly enough to tell apart: saved ones, then others.
    const auto savedValue = [](int i) { return 0.1f + 0.1f * static_cast<float>(i); };
    const auto otherValue = [](int i) { return 0.95f - 0.1f * static_cast<float>(i); };
    const auto setAll = [&](auto value)
    {
        for (int i = 0; i < numParameters; ++i)
            parameters[static_cast<std::size_t>(i)]->setValueNotifyingHost(value(i));
        playNote(*plugin, hostBlock, 1);
    };

    const auto allShown = [&]
    {
        for (int i = 0; i < numParameters; ++i)
            if (std::abs(parameters[static_cast<std::size_t>(i)]->getValue() - savedValue(i)) >
                1.0e-4f)
                return false;
        return true;
    };

    constexpr int rounds = 5; // the fault it guards against was a race: it failed now and then
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        setAll(savedValue);
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        setAll(otherValue);
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        // A VST3 host sees them at once. JUCE's LV2 host hears of parameter values only from the
        // blocks it runs, and under heavy load JUCE's own VST3 host can lag behind the plug-in
        // (ProcessorState.ARestoreShowsItsSettingsInTheHostParameters checks the plug-in's side
        // as the restore returns): both get messages and blocks until the values arrive.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!allShown() && std::chrono::steady_clock::now() < limit)
        {
            ASSERT_TRUE(runPostedMessages());
            playNote(*plugin, hostBlock, 1);
        }
        for (int i = 0; i < numParameters; ++i)
            EXPECT_NEAR(parameters[static_cast<std::size_t>(i)]->getValue(), savedValue(i), 1.0e-4f)
                << parameterNames[i];
        ASSERT_TRUE(runPostedMessages()); // the restore's load ends; the values stay
        ASSERT_GT(levelOnceLoaded(*plugin), 0.0f);
        for (int i = 0; i < numParameters; ++i)
            EXPECT_NEAR(parameters[static_cast<std::size_t>(i)]->getValue(), savedValue(i), 1.0e-4f)
                << parameterNames[i];
    }
    plugin->releaseResources();
}

namespace
{
std::vector<std::uint8_t> bytesOf(const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
    return {bytes, bytes + block.getSize()};
}

// The plug-in's blob with another path in front of its settings and groups.
juce::MemoryBlock namingOtherFile(const juce::MemoryBlock& blob, const juce::String& path)
{
    const auto parts = QStateBlob::split(blob.getData(), blob.getSize());
    juce::MemoryBlock renamed(path.toRawUTF8(), path.getNumBytesAsUTF8() + 1); // with its zero
    renamed.append(parts.rest.data(), parts.rest.size());
    return renamed;
}

// Blocks and posted messages for a while: long enough for a restore's load to end.
void playFor(juce::AudioPluginInstance& plugin, int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until)
    {
        ASSERT_TRUE(runPostedMessages());
        playNote(plugin, hostBlock, 1);
    }
}
} // namespace

// A project opened on a machine where its instrument is missing, and saved again: the plug-in
// hands the host back the state it was given, byte for byte, until another instrument is chosen
// (here by the host restoring another project).
TEST_P(Validation, SavesAProjectWhoseInstrumentIsMissingAsItCame)
{
    HostLibrary library;
    const auto plugin = loadPlaying(library);
    ASSERT_NE(plugin, nullptr);

    juce::MemoryBlock hostState;
    plugin->getStateInformation(hostState);
    const auto working = pluginBlob(hostState);
    auto missingBlob =
        namingOtherFile(working, library.folder.getChildFile("moved/away.qse").getFullPathName());
    QInstrumentSettings settings{};
    auto missing = bytesOf(missingBlob);
    ASSERT_TRUE(
        QStateBlob::readSettings(QStateBlob::split(missing.data(), missing.size()).rest, settings));
    settings.volume = -33.0f;
    settings.reverbLevel = 0.625f;
    ASSERT_TRUE(QStateBlob::writeSettings(missing, settings));
    missingBlob = juce::MemoryBlock(missing.data(), missing.size());

    const auto restored = withPluginBlob(hostState, missingBlob);
    plugin->setStateInformation(restored.getData(), static_cast<int>(restored.getSize()));
    playFor(*plugin, 500);
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    EXPECT_EQ(bytesOf(pluginBlob(saved)), missing);

    const auto back = withPluginBlob(hostState, working);
    plugin->setStateInformation(back.getData(), static_cast<int>(back.getSize()));
    ASSERT_GT(levelOnceLoaded(*plugin), 0.0f);
    playFor(*plugin, 200);
    plugin->getStateInformation(saved);
    EXPECT_EQ(QStateBlob::split(pluginBlob(saved).getData(), pluginBlob(saved).getSize()).path,
              library.instrument.getFullPathName().toStdString());
    plugin->releaseResources();
}

// The host restores a project and at once writes Gain (automation, or the user): once the
// restore is applied, the host's value is the one the host reads, the engine plays and a save
// keeps.
TEST_P(Validation, AGainWrittenRightAfterARestoreWinsOverIt)
{
    HostLibrary library;
    const auto plugin = loadPlaying(library);
    ASSERT_NE(plugin, nullptr);
    auto* parameter = findParameter(*plugin, "Gain");
    ASSERT_NE(parameter, nullptr);
    // Gain runs linearly from -60 to +6 dB.
    const auto toValue = [](float db) { return (db + 60.0f) / 66.0f; };

    parameter->setValueNotifyingHost(toValue(-20.0f));
    playNote(*plugin, hostBlock, 1);
    juce::MemoryBlock project;
    plugin->getStateInformation(project);
    parameter->setValueNotifyingHost(toValue(-40.0f));
    playNote(*plugin, hostBlock, 1);

    plugin->setStateInformation(project.getData(), static_cast<int>(project.getSize()));
    parameter->setValueNotifyingHost(toValue(-6.0f));
    playFor(*plugin, 300);
    const float level = levelOnceLoaded(*plugin);

    EXPECT_NEAR(parameter->getValue(), toValue(-6.0f), 1.0e-4f);
    EXPECT_NEAR(level, 0.5f * std::pow(10.0f, -6.0f / 20.0f), 0.01f);
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    auto blob = bytesOf(pluginBlob(saved));
    QInstrumentSettings settings{};
    ASSERT_TRUE(
        QStateBlob::readSettings(QStateBlob::split(blob.data(), blob.size()).rest, settings));
    EXPECT_NEAR(settings.volume, -6.0f, 1.0e-3f);
    plugin->releaseResources();
}

// ---------------------------------------------------------------------------------- programs

namespace
{
// The program names a VST3 plug-in lists to a host that asks its component directly, as
// Steinberg's validator does (JUCE's own host leaves a list of one program out).
juce::StringArray vst3ProgramNames(juce::AudioPluginInstance& plugin)
{
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override
        {
            component = client.getIComponentPtr();
        }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions(visitor);
    juce::StringArray names;
    Steinberg::Vst::IUnitInfo* units = nullptr;
    if (visitor.component == nullptr ||
        visitor.component->queryInterface(Steinberg::Vst::IUnitInfo::iid,
                                          reinterpret_cast<void**>(&units)) != Steinberg::kResultOk)
        return names;
    for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
    {
        Steinberg::Vst::ProgramListInfo info{};
        if (units->getProgramListInfo(list, info) != Steinberg::kResultOk)
            continue;
        for (Steinberg::int32 k = 0; k < info.programCount; ++k)
        {
            Steinberg::Vst::String128 name{};
            units->getProgramName(info.id, k, name);
            names.add(juce::String(juce::CharPointer_UTF16(
                reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(name))));
        }
    }
    units->release();
    return names;
}
} // namespace

// With no instrument found the plug-in still offers one program, and names it: validators scan
// every program's name (VST3: the component's program list; LV2: the bundle's presets).
TEST_P(Validation, NamesItsOneProgramWhenNoInstrumentIsFound)
{
    const juce::TemporaryFile emptyFolder;
    ASSERT_TRUE(emptyFolder.getFile().createDirectory());
    HostLibrary::rememberFolder(emptyFolder.getFile().getFullPathName());
    const auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    juce::StringArray names;
    if (isVst3())
        names = vst3ProgramNames(*plugin);
    else
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            names.add(plugin->getProgramName(i));
    EXPECT_EQ(names, juce::StringArray({"No instrument"}));
}

// ----------------------------------------------------------------------------------- editor

// JUCE's LV2 host cannot open an editor without a display; VST3's can. The editor comes and goes
// twenty times while another thread plays notes and program changes load the other instrument.
TEST(HostedVST3Validation, OpensAndClosesTheEditorWhilePlayingAndLoading)
{
    HostLibrary library;
    ASSERT_TRUE(library.instrument.copyFileTo(library.folder.getChildFile("second.qse")));
    HostLibrary::rememberFolder(library.folder.getFullPathName());
    juce::VST3PluginFormat format;
    const auto d = describe(format);
    ASSERT_NE(d, nullptr);
    const auto plugin = instantiate(format, *d);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->getNumPrograms(), 2);
    plugin->prepareToPlay(hostRate, hostBlock);
    ASSERT_GT(levelOnceLoaded(*plugin), 0.0f);

    std::atomic<bool> stopAudio{false};
    std::atomic<int> unclean{0};
    std::thread audio(
        [&]
        {
            while (!stopAudio.load())
            {
                unclean += playNote(*plugin, hostBlock, 4).second;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    constexpr int opens = 20;
    for (int i = 0; i < opens; ++i)
    {
        plugin->setCurrentProgram(i % 2);
        ASSERT_TRUE(runPostedMessages());
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->setBounds(0, 0, editor->getWidth(), editor->getHeight());
        ASSERT_TRUE(runPostedMessages());
        editor.reset();
        EXPECT_EQ(plugin->getActiveEditor(), nullptr);
        ASSERT_TRUE(runPostedMessages());
    }
    stopAudio.store(true);
    audio.join();
    EXPECT_EQ(unclean.load(), 0);
    // Still plays once the last load is done.
    EXPECT_GT(levelOnceLoaded(*plugin), 0.0f);
    plugin->releaseResources();
}

// ----------------------------------------------------------------------------------- lv2info

namespace
{
juce::File findOnPath(const juce::String& program)
{
    juce::StringArray folders;
    folders.addTokens(juce::SystemStats::getEnvironmentVariable("PATH", {}), ":", {});
    for (const auto& folder : folders)
        if (const auto file = juce::File(folder).getChildFile(program); file.existsAsFile())
            return file;
    return {};
}

juce::String quoted(const juce::String& text)
{
    return "'" + text.replace("'", "'\\''") + "'";
}
} // namespace

// lilv reads the bundle as every LV2 host does: no errors, the plug-in's name, and 16 stereo
// output groups of two audio ports each, with no audio input.
TEST(Lv2Info, ListsTheBundleWithoutErrors)
{
    skipWithoutLv2Bundle();
    if (testing::Test::IsSkipped())
        return;
    const auto lv2info = findOnPath("lv2info");
    if (lv2info == juce::File())
        GTEST_SKIP() << "lv2info (lilv-utils) is not installed";
    const juce::TemporaryFile errors;
    const auto command = "LV2_PATH=" + quoted(lv2BundleFolder().getFullPathName()) + " " +
                         quoted(lv2info.getFullPathName()) + " " + quoted(lv2Uri) + " 2>" +
                         quoted(errors.getFile().getFullPathName());
    FILE* pipe = popen(command.toRawUTF8(), "r");
    ASSERT_NE(pipe, nullptr);
    juce::MemoryOutputStream output;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.write(chunk, n);
    // The wait status is 0 exactly when lv2info exited, with status 0.
    EXPECT_EQ(pclose(pipe), 0);
    const auto errorText = errors.getFile().loadFileAsString();
    EXPECT_FALSE(errorText.containsIgnoreCase("error")) << errorText;

    const auto text = output.toString();
    EXPECT_TRUE(text.contains("Name:              HARBOR Nelvina v2022.05")) << text;
    int audioOutputs = 0, audioInputs = 0;
    std::map<juce::String, int> portsPerGroup;
    // Each port is a paragraph: "Port N:", its types, then its other properties.
    const auto paragraphs = juce::StringArray::fromTokens(text.replace("\n\n", "\x01"), "\x01", {});
    for (const auto& paragraph : paragraphs)
    {
        if (!paragraph.trim().startsWith("Port ") ||
            !paragraph.contains("http://lv2plug.in/ns/lv2core#AudioPort"))
            continue;
        if (paragraph.contains("http://lv2plug.in/ns/lv2core#InputPort"))
            ++audioInputs;
        if (!paragraph.contains("http://lv2plug.in/ns/lv2core#OutputPort"))
            continue;
        ++audioOutputs;
        ++portsPerGroup[paragraph.fromFirstOccurrenceOf("Group:", false, false)
                            .upToFirstOccurrenceOf("\n", false, false)
                            .trim()];
    }
    EXPECT_EQ(audioInputs, 0);
    EXPECT_EQ(audioOutputs, 32);
    EXPECT_EQ(portsPerGroup.size(), 16u);
    for (const auto& [group, count] : portsPerGroup)
        EXPECT_EQ(count, 2) << group;
}
