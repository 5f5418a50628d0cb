// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "platform/fake/FakeClock.h"
#include "platform/fake/RecordingMidiOut.h"
#include "platform/fake/ScopedInstall.h"
#include "trainer/midi/MIDIOutDevice.h"

namespace {

using namespace std::chrono_literals;
using platform::MidiResult;

// Runs the MIDI output device against a recording port and a fake clock, and checks message
// packing, the pairing of opens and closes, the errors thrown, and the release of queued headers.
// The fixture installs both fakes for the length of a test, so a device created in the test body
// talks to the port whose records the test then reads. Headers are queued only after Open, since
// each one carries the device's current handle. Releases made by the worker happen on another
// thread, so those tests wait for them before they look.
struct NoteOnCase {
    int key;
    uint32_t message;
};

void PrintTo(const NoteOnCase& c, std::ostream* os) { *os << "key " << c.key; }

class NoteOnMessageTest : public ::testing::TestWithParam<NoteOnCase> {};

TEST_P(NoteOnMessageTest, PacksStatusKeyAndVelocity) {
    EXPECT_EQ(NoteOnMessage(GetParam().key), GetParam().message);
}

// The low byte is the status 0x90, then come the key and the velocity 0x7F: key 60 is 0x3C and
// gives 0x007F3C90. Masking 300 to eight bits would give 0x2C, the valid key 44, so keys out of
// range must all become 0xFF instead.
INSTANTIATE_TEST_SUITE_P(Keys, NoteOnMessageTest,
                         ::testing::Values(NoteOnCase{60, 0x007F3C90u}, NoteOnCase{69, 0x007F4590u},
                                           NoteOnCase{1, 0x007F0190u}, NoteOnCase{127, 0x007F7F90u},
                                           // No key outside 0..127 may turn into another
                                           // valid note or spill into the velocity.
                                           NoteOnCase{128, 0x007FFF90u},
                                           NoteOnCase{300, 0x007FFF90u},
                                           NoteOnCase{-1, 0x007FFF90u}),
                         [](const auto& info) {
                             // GoogleTest allows no minus sign in a test name, so key -1 is named
                             // "minus1".
                             int key = info.param.key;
                             return (key < 0 ? "minus" + std::to_string(-key)
                                             : "key" + std::to_string(key));
                         });

class MIDIOutDeviceTest : public ::testing::Test {
  protected:
    // The order of these members matters: the fakes are built before the scoped installs that
    // refer to them, and are destroyed after those have ended. A device local to a test body is
    // gone before any of them.
    platform::FakeClock clock_{1000};
    platform::RecordingMidiOut port_;
    platform::ScopedClock installClock_{clock_};
    platform::ScopedMidiOut installPort_{port_};
};

TEST_F(MIDIOutDeviceTest, OpenOpensDeviceZeroAtFullVolumeAndStartsTheWorker) {
    CMIDIOutDevice device;
    EXPECT_FALSE(device.WorkerRunning());
    EXPECT_EQ(device.GetHandle(), nullptr);

    device.Open();

    EXPECT_TRUE(device.IsOpen());
    EXPECT_TRUE(device.WorkerRunning());
    EXPECT_TRUE(port_.IsOpen());
    EXPECT_EQ(port_.LastOpenedDevice(), 0u);
    EXPECT_EQ(device.GetHandle(), port_.OpenHandle());
    // Exactly one volume call is expected, made on the handle that the open returned, with the low
    // 16-bit word at its maximum and the high word zero.
    ASSERT_EQ(port_.Volumes().size(), 1u);
    EXPECT_EQ(port_.Volumes()[0].handle, port_.OpenHandle());
    EXPECT_EQ(port_.Volumes()[0].volume, 0x0000FFFFu);
}

TEST_F(MIDIOutDeviceTest, OpenOnAnOpenDeviceClosesItFirst) {
    CMIDIOutDevice device;
    device.Open();
    device.Open();

    // Two opens and one close leave one connection, and the device must hold the handle of the
    // second open, not the stale first one.
    EXPECT_EQ(port_.OpenCount(), 2);
    EXPECT_EQ(port_.CloseCount(), 1);
    EXPECT_TRUE(device.IsOpen());
    EXPECT_TRUE(device.WorkerRunning());
    EXPECT_EQ(device.GetHandle(), port_.OpenHandle());
}

TEST_F(MIDIOutDeviceTest, CloseEndsTheWorkerAndClosesThePortOnce) {
    CMIDIOutDevice device;
    device.Open();

    device.Close();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.WorkerRunning());
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(device.GetHandle(), nullptr);

    // A second Close must not reach the port, so the close count stays at 1.
    device.Close();
    EXPECT_EQ(port_.CloseCount(), 1);

    // Closed again, it can be opened again.
    device.Open();
    EXPECT_TRUE(device.WorkerRunning());
    EXPECT_EQ(port_.OpenCount(), 2);
}

// The inner scope ends before the checks, so the destructor has already run when the port is
// examined.
TEST_F(MIDIOutDeviceTest, DestroyingAnOpenDeviceClosesIt) {
    {
        CMIDIOutDevice device;
        device.Open();
    }
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(port_.CloseCount(), 1);
}

TEST_F(MIDIOutDeviceTest, DestroyingANeverOpenedDeviceLeavesThePortAlone) {
    { CMIDIOutDevice device; }
    EXPECT_EQ(port_.OpenCount(), 0);
    EXPECT_EQ(port_.CloseCount(), 0);
    EXPECT_TRUE(port_.Notices().empty());
}

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class OpenFailureTest : public MIDIOutDeviceTest,
                        public ::testing::WithParamInterface<MidiResult> {};

TEST_P(OpenFailureTest, ThrowsThePortsTextAndStaysClosed) {
    port_.FailOpen(GetParam());
    CMIDIOutDevice device;

    // Catching the standard base class shows that callers who know only std::exception still get
    // the port's text; the cast then checks the concrete type.
    try {
        device.Open();
        FAIL() << "Open did not throw";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), port_.ErrorText(GetParam()).c_str());
        EXPECT_NE(dynamic_cast<const midi::CMIDIOutException*>(&e), nullptr);
    }
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.WorkerRunning());
    EXPECT_EQ(device.GetHandle(), nullptr);
    // A failed open must end before the volume is set, as there is no handle to set it on.
    EXPECT_TRUE(port_.Volumes().empty());

    // Sends on the closed device go nowhere and raise nothing.
    device.SendShortMessage(NoteOnMessage(60));
    EXPECT_EQ(port_.SendAttempts(), 0);

    // A later Open may succeed.
    port_.FailOpen(platform::kMidiOk);
    // The failure set by FailOpen lasts until it is set back to kMidiOk, and the same device
    // object must then open normally.
    device.Open();
    EXPECT_TRUE(device.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Codes, OpenFailureTest,
                         ::testing::Values(platform::kMidiErrNoSoundfont, platform::kMidiErrNoAudio,
                                           platform::kMidiErrBadDevice));

TEST_F(MIDIOutDeviceTest, NoDevicesMakesOpenFailWithBadDevice) {
    // With a count of zero even device 0 does not exist, so Open fails without a failure code
    // being set by hand.
    port_.SetDeviceCount(0);
    CMIDIOutDevice device;
    EXPECT_THROW(device.Open(), midi::CMIDIOutException);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(MIDIOutDeviceTest, WorkerThatCannotStartGivesThePortBackAndThrows) {
    CMIDIOutDevice device;
    // Set before Open, because the worker is started inside it. The count of 1 lets the second
    // Open in this test succeed.
    platform::FailNextWorkerStarts(1);

    try {
        device.Open();
        FAIL() << "Open did not throw";
    } catch (const midi::CMIDIOutException& e) {
        EXPECT_STREQ(e.what(),
                     "Unable to start the header release thread for CMIDIOutDevice object.");
    }
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.WorkerRunning());
    EXPECT_EQ(device.GetHandle(), nullptr);
    EXPECT_FALSE(port_.IsOpen());
    // The port had already been opened when the worker failed to start, so one close shows that
    // the handle was given back and not leaked.
    EXPECT_EQ(port_.CloseCount(), 1);

    device.Open();  // the next try starts its worker
    EXPECT_TRUE(device.WorkerRunning());
}

TEST_F(MIDIOutDeviceTest, SendPassesTheMessageOnUnchanged) {
    CMIDIOutDevice device;
    device.Open();
    // The clock moves from 1000 to 1234 after Open, so the recorded time proves that it was taken
    // at the send.
    clock_.Set(1234);

    device.SendShortMessage(0x007F3C90u);
    device.SendShortMessage(0x12345678u);  // no range test in the device

    auto messages = port_.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, 0x007F3C90u);
    EXPECT_EQ(messages[0].timeMs, 1234);
    EXPECT_EQ(messages[1].message, 0x12345678u);
}

// Both sends must also return without throwing, since an exception leaving the test body would
// fail the test.
TEST_F(MIDIOutDeviceTest, SendBeforeOpenAndAfterCloseDoesNothing) {
    CMIDIOutDevice device;
    device.SendShortMessage(NoteOnMessage(60));
    device.Open();
    device.Close();
    device.SendShortMessage(NoteOnMessage(60));
    EXPECT_EQ(port_.SendAttempts(), 0);
}

TEST_F(MIDIOutDeviceTest, FailedSendThrowsThePortsTextAndStaysOpen) {
    CMIDIOutDevice device;
    device.Open();
    port_.FailSends(platform::kMidiErrNoAudio);

    try {
        device.SendShortMessage(NoteOnMessage(60));
        FAIL() << "SendShortMessage did not throw";
    } catch (const midi::CMIDIOutException& e) {
        EXPECT_EQ(std::string(e.what()), port_.ErrorText(platform::kMidiErrNoAudio));
    }
    EXPECT_TRUE(device.IsOpen());

    port_.FailSends(platform::kMidiOk);
    // A different key is used here, so the single recorded message is known to be this one and not
    // the note that failed.
    device.SendShortMessage(NoteOnMessage(62));
    ASSERT_EQ(port_.Messages().size(), 1u);
    EXPECT_EQ(port_.Messages()[0].message, NoteOnMessage(62));
}

TEST_F(MIDIOutDeviceTest, PortThatDisappearsFailsEverySendWithItsText) {
    CMIDIOutDevice device;
    device.Open();
    port_.Disappear();

    // The second round shows that a failed send does not close the device: a closed one would
    // ignore the send quietly, and FAIL would be reached.
    for (int i = 0; i < 2; ++i) {
        try {
            device.SendShortMessage(NoteOnMessage(60));
            FAIL() << "SendShortMessage did not throw";
        } catch (const midi::CMIDIOutException& e) {
            EXPECT_EQ(std::string(e.what()), port_.ErrorText(platform::kMidiErrPortGone));
        }
    }
    device.Close();
    EXPECT_FALSE(port_.IsOpen());
}

// Hands count headers (the one at nullIndex as a null pointer) to the device's queue.
std::vector<PendingHeader*> QueueHeaders(CMIDIOutDevice& device, int count, int nullIndex = -1) {
    // Pointers are kept in push order, the null one included, so an index here matches the place
    // in the queue. The tests never delete the headers; after a release they only compare
    // addresses.
    std::vector<PendingHeader*> headers;
    for (int i = 0; i < count; ++i) {
        PendingHeader* header = nullptr;
        if (i != nullIndex) header = new PendingHeader{device.GetHandle(), {}};
        device.PendingHeaders().Push(header);
        headers.push_back(header);
    }
    return headers;
}

TEST_F(MIDIOutDeviceTest, CloseReleasesEveryQueuedHeaderOnThePortItWasPreparedOn) {
    CMIDIOutDevice device;
    device.Open();
    // Saved before Close, because GetHandle returns null afterwards and the releases must be
    // compared with the handle used for preparing.
    platform::MidiOutHandle handle = device.GetHandle();
    auto headers = QueueHeaders(device, 3, /*nullIndex=*/1);

    device.Close();

    EXPECT_EQ(device.PendingHeaders().Size(), 0u);
    auto released = port_.Unprepared();
    // Three entries leave the queue but only two are released: the null entry at index 1 is
    // skipped and does not stop the one behind it.
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[0].header, &headers[0]->header);
    EXPECT_EQ(released[1].header, &headers[2]->header);
    for (const auto& r : released) {
        EXPECT_EQ(r.handle, handle);
        EXPECT_EQ(r.size, sizeof(platform::MidiHeader));
    }
}

TEST_F(MIDIOutDeviceTest, DoneNoticeWakesTheWorkerToReleaseTheOldestHeader) {
    CMIDIOutDevice device;
    device.Open();
    auto headers = QueueHeaders(device, 2);

    ASSERT_TRUE(port_.SendDoneNotice());
    // The release happens on the worker's thread, so the test waits for it, up to ten seconds,
    // before reading the records.
    ASSERT_TRUE(port_.WaitForUnprepared(1, 10s));

    auto released = port_.Unprepared();
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].header, &headers[0]->header);
    // One notice releases one header, so the second stays queued. The size is read without a
    // further wait, which relies on a header leaving the queue before it is unprepared.
    EXPECT_EQ(device.PendingHeaders().Size(), 1u);

    ASSERT_TRUE(port_.SendDoneNotice());
    ASSERT_TRUE(port_.WaitForUnprepared(2, 10s));
    EXPECT_EQ(port_.Unprepared()[1].header, &headers[1]->header);
    EXPECT_TRUE(device.WorkerRunning());
}

TEST_F(MIDIOutDeviceTest, DestroyingAnOpenDeviceReleasesItsHeaders) {
    {
        CMIDIOutDevice device;
        device.Open();
        QueueHeaders(device, 2);
    }
    EXPECT_EQ(port_.Unprepared().size(), 2u);
    EXPECT_FALSE(port_.IsOpen());
}

TEST(MIDIOutExceptionTest, EventFailureHasItsFixedText) {
    midi::CMIDIOutEventFailure failure;
    EXPECT_STREQ(failure.what(), "Unable to create a signalling event for CMIDIOutDevice object.");
}

TEST(MIDIOutExceptionTest, TextIsCutTo127CharactersAndCopied) {
    std::string longText(300, 'x');
    midi::CMIDIOutException original(longText.c_str());
    // Checking the copy and not the original covers both the cut from 300 characters and the
    // copying of the text.
    midi::CMIDIOutException copy = original;
    EXPECT_EQ(std::strlen(copy.what()), 127u);
    EXPECT_EQ(std::string(copy.what()), longText.substr(0, 127));
}

TEST(MIDIOutExceptionTest, CodeWithoutTextGivesEmptyText) {
    // The exception looks up the text for a code through the installed port, so this test, which
    // has no fixture, installs one itself.
    platform::RecordingMidiOut port;
    platform::ScopedMidiOut install{port};
    midi::CMIDIOutException e(MidiResult{9999});
    EXPECT_STREQ(e.what(), "");
}

}  // namespace
