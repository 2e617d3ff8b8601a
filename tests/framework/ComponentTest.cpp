/*
 * Tests component ownership, lookup and free notices. Probe components write their name to a log
 * when they are destroyed and note the address of each component they are told about, so the tests
 * can check the order of destruction and who was notified. The log is declared before the probes
 * in each test because they write to it from their destructors.
 */
#include "framework/TComponent.h"

#include "protocol/Errors.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace clientpick {
namespace {

// A component that writes its name into a log when it is freed, and records what it was told.
class Probe : public TComponent {
public:
    Probe(std::vector<std::string>& log, std::string name)
        : m_log(log)
    {
        SetName(std::move(name));
    }
    ~Probe() override
    {
        // The owned components go first, while this probe's name and log still exist. Without this
        // call the probe would log itself ahead of its children.
        DestroyComponents();
        m_log.push_back(Name());
    }

    void Watch(TComponent& other) { other.FreeNotification(*this); }
    void Unwatch(TComponent& other) { other.RemoveFreeNotification(*this); }
    // Addresses are kept as plain numbers, so they can be compared after the component is gone
    // without touching it.
    std::vector<std::uintptr_t> told;

protected:
    void Notification(TComponent& component) override { told.push_back(reinterpret_cast<std::uintptr_t>(&component)); }

private:
    std::vector<std::string>& m_log;
};

TEST(Component, ownedComponentsAreFreedWithTheirOwnerTheLastCreatedFirst)
{
    std::vector<std::string> freed;
    {
        Probe owner(freed, "owner");
        owner.Create<Probe>(freed, "first");
        auto& second = owner.Create<Probe>(freed, "second");
        // The owner frees "second" before "first", and "second" frees its own child before it logs
        // itself, which puts "grandchild" at the front.
        second.Create<Probe>(freed, "grandchild");

        EXPECT_EQ(owner.ComponentCount(), 2);
        EXPECT_EQ(second.Owner(), &owner);
    }

    EXPECT_EQ(freed, (std::vector<std::string> { "grandchild", "second", "first", "owner" }));
}

TEST(Component, componentsAreFoundByIndexAndByNameInAnyLetterCase)
{
    std::vector<std::string> freed;
    Probe owner(freed, "owner");
    auto& combo = owner.Create<Probe>(freed, "bsSkinComboBox1");

    EXPECT_EQ(owner.Components(0), &combo);
    EXPECT_EQ(owner.FindComponent("BSSKINCOMBOBOX1"), &combo);
    EXPECT_EQ(owner.FindComponent("bsSkinComboBox2"), nullptr);
    // An empty name finds nothing, so it cannot match a component by accident.
    EXPECT_EQ(owner.FindComponent(""), nullptr);
}

TEST(Component, anIndexBeyondTheOwnedComponentsRaisesTheListIndexError)
{
    std::vector<std::string> freed;
    Probe owner(freed, "owner");
    owner.Create<Probe>(freed, "only");

    // With one component only index 0 is valid. The values lie just below, just above and far
    // beyond it, and the message must carry the index that was asked for.
    for (int index : { -1, 1, 7 }) {
        try {
            owner.Components(index);
            ADD_FAILURE() << "no error for " << index;
        } catch (const EListError& error) {
            EXPECT_EQ(std::string(error.what()), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
}

TEST(Component, aWatcherIsToldWhenTheWatchedComponentGoesAndNotAfterItStopsWatching)
{
    std::vector<std::string> freed;
    Probe watcher(freed, "watcher");
    // Held by pointer so that the test decides when each one is destroyed while the watcher lives
    // on.
    auto watched = std::make_unique<Probe>(freed, "watched");
    auto unwatched = std::make_unique<Probe>(freed, "unwatched");
    watcher.Watch(*watched);
    watcher.Watch(*unwatched);
    watcher.Unwatch(*unwatched);
    // Taken before the reset, as the pointer is null afterwards.
    const auto watchedAddress = reinterpret_cast<std::uintptr_t>(watched.get());

    watched.reset();
    unwatched.reset();

    EXPECT_EQ(watcher.told, std::vector<std::uintptr_t> { watchedAddress });
}

TEST(Component, aWatcherThatGoesFirstIsNeverTold)
{
    std::vector<std::string> freed;
    Probe watched(freed, "watched");
    {
        // The inner scope destroys the watcher first, and its entry with the watched component has
        // to go with it.
        Probe watcher(freed, "watcher");
        watcher.Watch(watched);
    }

    // Leaving the test frees the watched component; under the sanitizers a notice to the freed
    // watcher would fail here.
    EXPECT_EQ(freed, std::vector<std::string> { "watcher" });
}

} // namespace
} // namespace clientpick
