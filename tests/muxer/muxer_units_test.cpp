// Unit tests of the recording library's classes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <thread>
#include <vector>

#include "annexb.h"
#include "encoder_ffmpeg.h"
#include "encoder_queues.h"
#include "frame_pacer.h"
#include "muxer_test_util.h"
#include "muxer_ffmpeg.h"
#include "muxer_table.h"
#include "types.h"

using namespace zunmuxer;
using muxertest::TempDir;

namespace {

// Exercises the recording library from its small parts up to the whole encoder: type tables, frame
// pacing, the queues, Annex-B scanning, the handle table, the file writer and the worker thread.
// The queue tests pass a FramePacer to pushVideo, so a frame takes its time slot only if it is
// also queued. Writer tests call MuxerFFmpeg directly and follow its order: open, a header once
// the type allows it, packets, close. Encoder tests go through EncoderFFmpeg, where raw types run
// a worker and camera types do not. Expected values are mostly tables worked out by hand.
TEST(EncoderTypeTable, InputTypeAndAudioFlag) {
  struct Case {
    int inputType, withAudio, expected;
  } cases[] = {
      {1, 1, 8}, {1, 0, 7}, {1, 2, 7},  {2, 1, 6}, {2, 0, 4}, {2, -1, 4}, {3, 1, 3},
      {3, 2, 1}, {3, 0, 1}, {4, 1, 3},  {4, 0, 1}, {0, 1, 1}, {5, 1, 1},  {-7, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chooseEncoderType(c.inputType, c.withAudio), c.expected)
        << "inputType " << c.inputType << " withAudio " << c.withAudio;
}

TEST(EncoderTypeTable, VideoDataTypeOfInputType) {
  // Indexed by input type: 1 to 4 give 3, 4, 1 and 2, while 0 and 5, just outside that range, give
  // 0.
  const int expected[] = {0, 3, 4, 1, 2, 0};
  for (int t = 0; t <= 5; ++t) EXPECT_EQ(videoDataType(t), expected[t]) << t;
}

// Frames at the ticks given, at 30 fps: a period is 1000 units.
TEST(FramePacer, PlacesFramesByArrival) {
  struct Step {
    const char* what;
    uint32_t tick;
    bool droppable;
    bool take;
    int64_t pts;
  };
  // At 30 fps one millisecond is 30 units. Tick 5031 is 930 units after the first frame and lands
  // on slot 1000; tick 5083 is at 2490, but 2000 is taken, so it gets 3000. At 5085 the next free
  // slot, 5000, leads the arrival at 2550 by 2450 units, more than two periods, so a droppable
  // frame is refused. In the second run the tick difference across the wrap is 33 ms, or 990
  // units, which gives slot 1000.
  const std::vector<std::vector<Step>> runs = {
      {{"first frame starts the timeline", 5000, true, true, 0},
       {"early on its slot", 5031, true, true, 1000},
       {"late on its slot", 5080, true, true, 2000},
       {"a frame of a burst: the next free slot, ahead of its arrival", 5083, true, true, 3000},
       {"a second one: the slot after", 5084, true, true, 4000},
       {"a third would lead by two periods: left out", 5085, true, false, 0},
       {"or, kept, the next free slot all the same", 5085, false, true, 5000},
       {"the next free slot, still ahead of its arrival", 5140, true, true, 6000},
       {"after a stall of a second, on its slot", 6095, true, true, 33000},
       {"same tick again, the next slot", 6095, false, true, 34000},
       {"and again: a slot of its own however far ahead", 6095, false, true, 35000}},
      {{"first frame before the tick count wraps", 0xFFFFFFF0u, true, true, 0},
       {"after the wrap", 0x00000011u, true, true, 1000},
       {"ten periods after that", 0x00000159u, true, true, 11000}},
      {{"first frame", 1000, false, true, 0},
       {"a tick read before the first frame's", 990, false, true, 1000},
       {"and one droppable", 995, true, false, 0}},
  };
  for (const auto& run : runs) {
    FramePacer p;
    p.setFps(30);
    EXPECT_FALSE(p.started());
    for (const Step& s : run) {
      const FramePacer::Placement place = p.place(s.tick, s.droppable);
      EXPECT_EQ(place.take, s.take) << s.what;
      if (s.take) {
        EXPECT_EQ(place.pts, s.pts) << s.what;
      }
      // Refused placements are committed as well and must not use up a slot: after the refusal at
      // tick 5085, the kept frame at the same tick still gets 5000.
      p.commit(place);
      EXPECT_TRUE(p.started()) << s.what;
    }
  }
}

// At a low rate two periods would put the picture far ahead of its sound: the lead stays
// within 150 ms or one period, whichever is longer.
TEST(FramePacer, TheLeadOfABurstIsBounded) {
  FramePacer slow;
  slow.setFps(5);  // 200 ms a period, 1000 units
  slow.commit(slow.place(0, true));
  slow.commit(slow.place(150, true));
  // The frame at 150 ms took slot 1000, which is 200 ms, so the next slot is at 400 ms. A lead of
  // 240 ms exceeds one period of 200 ms, which is the limit here because it is longer than 150 ms.
  EXPECT_FALSE(slow.place(160, true).take) << "would lead its arrival by 240 ms";
  FramePacer fast;
  fast.setFps(60);  // 16.7 ms a period, 1000 units: two periods lead at most
  fast.commit(fast.place(0, true));
  fast.commit(fast.place(16, true));
  fast.commit(fast.place(17, true));
  const FramePacer::Placement third = fast.place(18, true);
  EXPECT_EQ(third.pts, 3000) << "leads its arrival by 1.9 periods";
  fast.commit(third);
  EXPECT_FALSE(fast.place(19, true).take) << "would lead its arrival by 2.9 periods";
  // 60 ms at 60 fps is 3600 units, nearest to slot 4000, which is still free because the frame at
  // tick 19 was refused.
  EXPECT_EQ(fast.place(60, true).pts, 4000);
}

TEST(FramePacer, AFramePlacedButNotTakenLeavesTheTimelineAlone) {
  FramePacer p;
  p.setFps(22);
  EXPECT_EQ(FramePacer::unitsPerSecond(22), 22000);
  const FramePacer::Placement first = p.place(700, true);
  EXPECT_FALSE(p.started());  // not committed: a refused frame does not start the timeline
  EXPECT_TRUE(first.take);
  // The timeline starts here, at tick 900, and not at the uncommitted 700. Tick 945 is then 45 ms,
  // or 990 units at 22 fps, and gets slot 1000; counted from 700 it would be 5390 units in.
  p.commit(p.place(900, true));
  const FramePacer::Placement refused = p.place(945, true);
  EXPECT_EQ(refused.pts, 1000);
  // the refused frame never took its slot: the next one there gets it
  EXPECT_EQ(p.place(946, true).pts, 1000);
}

// Audio chunking: chunks of channels x 1024 samples x 2 bytes.
class AudioChunking : public ::testing::Test {
 protected:
  // Two channels of 1024 samples at 2 bytes make chunks of 4096 bytes, the size the expected lists
  // below are built on.
  void SetUp() override { q.setChunkBytes(2 * 1024 * 2); }
  int push(int len) {
    std::vector<uint8_t> block(static_cast<size_t>(len), 0x5A);
    return q.pushAudio(block.data(), len);
  }
  EncoderQueues q;
};

TEST_F(AudioChunking, BlocksFillThePartialChunkFirst) {
  // The steps build on one another in the same queue. Of the 3000 bytes, 2288 fill the chunk left
  // at 1808 and 712 start a new one. The 3284 bytes fill the chunk at 812 exactly, and no empty
  // chunk appears until the next byte arrives.
  struct Step {
    int len;
    std::vector<int> sizes;
  } steps[] = {
      {10000, {4096, 4096, 1808}},
      {3000, {4096, 4096, 4096, 712}},
      {100, {4096, 4096, 4096, 812}},
      {3284, {4096, 4096, 4096, 4096}},
      {1, {4096, 4096, 4096, 4096, 1}},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(push(s.len), 0);
    EXPECT_EQ(q.audioSizes(), s.sizes) << "after a block of " << s.len;
  }
}

TEST_F(AudioChunking, BytesKeepTheirOrderAcrossChunks) {
  std::vector<uint8_t> pcm(10000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(q.pushAudio(pcm.data(), 3000), 0);
  // The first chunk spans both blocks: 3000 bytes come from the first and 1096 from this one.
  ASSERT_EQ(q.pushAudio(pcm.data() + 3000, 7000), 0);
  const EncoderQueues::Ready r = q.waitReady();
  ASSERT_NE(r.audio, nullptr);
  ASSERT_EQ(r.audio->size, 4096);
  EXPECT_EQ(memcmp(r.audio->buf, pcm.data(), 4096), 0);
  // The head chunk has to be popped before waitReady is asked for the following one, and r.audio
  // is not used after this.
  q.popAudio();
  const EncoderQueues::Ready r2 = q.waitReady();
  ASSERT_NE(r2.audio, nullptr);
  EXPECT_EQ(memcmp(r2.audio->buf, pcm.data() + 4096, 4096), 0);
}

TEST_F(AudioChunking, FinishDropsOnlyAPartialLastChunk) {
  ASSERT_EQ(push(5000), 0);
  // 5000 bytes are one full chunk and 904 left over. Ending the audio side drops the 904 and
  // queues an end marker, which audioSizes shows as -1.
  q.finish(false, true);
  EXPECT_EQ(q.audioSizes(), (std::vector<int>{4096, -1}));

  EncoderQueues full;
  full.setChunkBytes(4096);
  std::vector<uint8_t> block(8192);
  ASSERT_EQ(full.pushAudio(block.data(), 8192), 0);
  // With both sides ended, the video queue holds just its end marker, which videoCount counts as
  // one item.
  full.finish(true, true);
  EXPECT_EQ(full.audioSizes(), (std::vector<int>{4096, 4096, -1}));
  EXPECT_EQ(full.videoCount(), 1u);
  // data after the end is dropped
  EXPECT_EQ(full.pushAudio(block.data(), 8192), 0);
  FramePacer pacer;
  EXPECT_EQ(full.pushVideo(block.data(), 100, pacer, 1000), 0);
  // Dropped data returns 0, like queued data, so the pacer and the counts are what show that
  // nothing was taken.
  EXPECT_FALSE(pacer.started());
  EXPECT_EQ(full.audioSizes().size(), 3u);
  EXPECT_EQ(full.videoCount(), 1u);
}

TEST_F(AudioChunking, QueueBoundsRefuseWithoutQueueing) {
  std::vector<uint8_t> chunk(4096);
  for (size_t i = 0; i < EncoderQueues::kMaxAudioItems; ++i)
    ASSERT_EQ(q.pushAudio(chunk.data(), 4096), 0) << i;
  EXPECT_EQ(q.pushAudio(chunk.data(), 4096), kErrQueueFull);
  EXPECT_EQ(q.audioSizes().size(), EncoderQueues::kMaxAudioItems);

  std::vector<uint8_t> frame(96);
  FramePacer pacer;
  pacer.setFps(30);
  uint32_t tick = 1000;
  // Steps of 33 ms match the 30 fps period closely enough that every frame has a slot near its
  // arrival. The refusal that follows therefore comes from the queue bound and not from the pacer.
  for (size_t i = 0; i < EncoderQueues::kMaxVideoItems; ++i, tick += 33)
    ASSERT_EQ(q.pushVideo(frame.data(), 96, pacer, tick), 0) << i;
  EXPECT_EQ(q.pushVideo(frame.data(), 96, pacer, tick), kErrQueueFull);
  EXPECT_EQ(q.videoCount(), 31u);
  // the refused frame took no slot: a frame at the same tick is queued once there is room
  q.popVideo();
  EXPECT_EQ(q.pushVideo(frame.data(), 96, pacer, tick), 0);
  EXPECT_EQ(q.videoCount(), 31u);
}

TEST_F(AudioChunking, WorkerWaitBlocksOnAPartialChunkUntilItFills) {
  ASSERT_EQ(push(1000), 0);
  auto ready = std::async(std::launch::async, [this] { return q.waitReady(); });
  // A timeout is the wanted result: 1000 of 4096 bytes must not wake the waiter. The 3096 bytes
  // pushed next complete the chunk exactly.
  EXPECT_EQ(ready.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  ASSERT_EQ(push(3096), 0);
  ASSERT_EQ(ready.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const EncoderQueues::Ready r = ready.get();
  ASSERT_NE(r.audio, nullptr);
  EXPECT_EQ(r.audio->size, 4096);
  // One side is enough to end the wait, so a caller has to check both pointers for null.
  EXPECT_EQ(r.video, nullptr);
}

// Annex-B buffers built from NAL units.
std::vector<uint8_t> annexB(const std::vector<std::vector<uint8_t>>& nals, bool fourByte = true) {
  std::vector<uint8_t> out;
  for (const auto& n : nals) {
    // The extra zero counts as part of the start code, so with it each unit in a buffer takes one
    // byte more.
    if (fourByte) out.push_back(0);
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}
std::vector<uint8_t> nal(uint8_t header, size_t payload, uint8_t fill = 0x11) {
  // The fill bytes are not zero, so a payload cannot be mistaken for a start code.
  std::vector<uint8_t> n(1 + payload, fill);
  n[0] = header;
  return n;
}
std::vector<uint8_t> hevcNal(int type, size_t payload) {
  std::vector<uint8_t> n(2 + payload, 0x22);
  // H.265 has a two-byte header with the type in bits 1 to 6 of the first byte, so type 19 becomes
  // 0x26.
  n[0] = static_cast<uint8_t>(type << 1);
  n[1] = 1;
  return n;
}

TEST(AnnexB, KeyPictureAndConfigurationOffsets) {
  // SPS (4+16) + PPS (4+16) puts the IDR start code at byte 40
  const auto sps = nal(0x67, 15), pps = nal(0x68, 15);
  // The offset is where the key picture's start code begins, after everything in front of it, SEI
  // included; idr is the position of its header byte. Three-byte start codes give 19 + 19 = 38 and
  // 38 + 3 = 41. Without parameter sets the offset is -1, though idr is still found, and parameter
  // sets in front of a non-key picture give -1 for both.
  struct Case {
    const char* name;
    int type;
    std::vector<uint8_t> data;
    int offset, idr;
  } cases[] = {
      {"sps pps idr, 10000 bytes", 1, annexB({sps, pps, nal(0x65, 9955)}), 40, 44},
      {"sps pps idr, 60 bytes", 1, annexB({sps, pps, nal(0x65, 15)}), 40, 44},
      {"aud sps pps sei idr", 1, annexB({nal(0x09, 1), sps, pps, nal(0x06, 10), nal(0x65, 100)}),
       6 + 40 + 15, 6 + 40 + 15 + 4},
      {"sei-led p picture", 1, annexB({nal(0x06, 10), nal(0x41, 100)}), -1, -1},
      {"sps-led p picture", 1, annexB({sps, pps, nal(0x41, 100)}), -1, -1},
      {"idr without parameter sets", 1, annexB({nal(0x06, 10), nal(0x65, 100)}), -1, 19},
      {"three-byte start codes", 1, annexB({sps, pps, nal(0x65, 50)}, false), 38, 41},
      {"not a start code", 1, {0, 0, 2, 0x67, 1, 2, 3, 4, 5, 6}, -1, -1},
      {"too short", 1, {0, 0, 1, 0x65}, -1, -1},
      {"mjpeg type", 3, annexB({sps, pps, nal(0x65, 50)}), -1, -1},
      {"hevc vps sps pps idr", 2,
       annexB({hevcNal(32, 10), hevcNal(33, 10), hevcNal(34, 10), hevcNal(19, 100)}), 48, 52},
      {"hevc prefix sei before cra", 2,
       annexB({hevcNal(35, 1), hevcNal(32, 10), hevcNal(33, 10), hevcNal(34, 10), hevcNal(39, 8),
               hevcNal(21, 100)}),
       7 + 48, 7 + 48 + 14 + 4},
      {"hevc sei-led trailing picture", 2, annexB({hevcNal(39, 8), hevcNal(1, 100)}), -1, -1},
      {"hevc vps-led trailing picture", 2,
       annexB({hevcNal(32, 10), hevcNal(33, 10), hevcNal(34, 10), hevcNal(1, 100)}), -1, -1},
  };
  for (const Case& c : cases) {
    const int len = static_cast<int>(c.data.size());
    EXPECT_EQ(getMateDataOffset(c.type, c.data.data(), len), c.offset) << c.name;
    EXPECT_EQ(isIDRFrame(c.type, c.data.data(), len), c.idr) << c.name;
  }
}

TEST(AnnexB, ScannerFindsEveryUnitAndNeverReadsPastTheEnd) {
  // The units take 8, 5 and 6 bytes with their start codes, so they start at 0, 8 and 13, and the
  // last header is at 13 + 4 = 17. The middle unit is a header without payload.
  const auto data = annexB({nal(0x67, 3), nal(0x68, 0), nal(0x65, 2)});
  const auto nals = scanNalUnits(data.data(), data.size());
  ASSERT_EQ(nals.size(), 3u);
  EXPECT_EQ(nals[0].start, 0u);
  EXPECT_EQ(nals[1].start, 8u);
  EXPECT_EQ(nals[2].start, 13u);
  EXPECT_EQ(nals[2].header, 17u);
  const uint8_t tail[] = {0x11, 0, 0, 1};  // a start code with no header byte
  EXPECT_TRUE(scanNalUnits(tail, sizeof tail).empty());
  EXPECT_TRUE(scanNalUnits(nullptr, 10).empty());
}

TEST(RecordingTable, SameTickTakesTheNextFreeNumber) {
  RecordingTable t;
  const auto a = t.insert(1000, std::make_shared<EncoderFFmpeg>());
  const auto b = t.insert(1000, std::make_shared<EncoderFFmpeg>());
  // 1001 is already held by the second recording, which had moved up from 1000, so this one moves
  // up to 1002.
  const auto c = t.insert(1001, std::make_shared<EncoderFFmpeg>());
  EXPECT_EQ(a, "1000");
  EXPECT_EQ(b, "1001");
  EXPECT_EQ(c, "1002");
  EXPECT_EQ(t.size(), 3u);
  // The handle is the tick written as a signed 32-bit number, so the highest tick reads as -1.
  EXPECT_EQ(t.insert(0xFFFFFFFFu, std::make_shared<EncoderFFmpeg>()), "-1");
  // take removes the entry, so a second take or a find gives null, while the other recordings stay
  // reachable.
  EXPECT_NE(t.take("1001"), nullptr);
  EXPECT_EQ(t.take("1001"), nullptr);
  EXPECT_EQ(t.find("1001"), nullptr);
  EXPECT_NE(t.find("1000"), nullptr);
}

// The writer on its own, for camera-encoded H.264 with audio (type 3).
class WriterType3 : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("w.mp4");
    ASSERT_EQ(muxer.open(path.c_str(), 3, 64, 64, 30, 30, 2, 48000, 16), 0);
  }
  // Members are destroyed in reverse order, so the muxer goes before the folder its file is in.
  TempDir dir;
  std::string path;
  MuxerFFmpeg muxer{nullptr, nullptr};
};

TEST_F(WriterType3, AudioAndNonKeyVideoBeforeTheHeaderAreRefused) {
  EXPECT_FALSE(muxer.headerWritten());
  AVPacket* p = av_packet_alloc();
  uint8_t payload[16] = {};
  // The packet only points at the stack array and holds no buffer reference, so av_packet_free
  // leaves the payload alone.
  p->data = payload;
  p->size = sizeof payload;
  EXPECT_EQ(muxer.writePacket(kDataAudioPacket, p), kErrNoHeader);
  av_packet_free(&p);
  EXPECT_EQ(muxer.audioCounter(), 0);
  const auto pframe = annexB({nal(0x41, 100)});
  EXPECT_EQ(muxer.writeData(kDataH264, pframe.data(), static_cast<int>(pframe.size()), 0),
            kErrNoHeader);
  // While the header is missing, data of another video type gets the same answer as a non-key
  // H.264 picture.
  EXPECT_EQ(muxer.writeData(kDataMjpeg, pframe.data(), static_cast<int>(pframe.size()), 0),
            kErrNoHeader);
  EXPECT_EQ(muxer.videoPackets(), 0);
}

TEST_F(WriterType3, CloseWithoutAKeyFrameWritesNoTrailerAndLeavesNoFile) {
  // SPS and PPS are present, but the picture is type 1 and not an IDR, so the parameter sets alone
  // do not bring out the header.
  const auto pframe = annexB({nal(0x67, 15), nal(0x68, 4), nal(0x41, 100)});
  EXPECT_EQ(muxer.writeData(kDataH264, pframe.data(), static_cast<int>(pframe.size()), 0),
            kErrNoHeader);
  // open has already created the file, still empty; close has to remove it, and a second close
  // does nothing and returns 0.
  EXPECT_EQ(muxertest::fileSize(path), 0);
  EXPECT_EQ(muxer.close(), 0);
  EXPECT_FALSE(muxer.headerWritten());
  EXPECT_FALSE(muxer.completed());
  EXPECT_EQ(muxertest::fileSize(path), -1);
  EXPECT_EQ(muxer.close(), 0);
}

TEST(Writer, AudioPacketForARecordingWithoutAudioIsRefused) {
  TempDir dir;
  MuxerFFmpeg muxer(nullptr, nullptr);
  ASSERT_EQ(muxer.open(dir.file("v.mp4").c_str(), 7, 64, 64, 30, 30, 0, 0, 0), 0);
  EXPECT_TRUE(muxer.headerWritten());  // MJPEG writes its header at open
  AVPacket* p = av_packet_alloc();
  uint8_t payload[16] = {};
  p->data = payload;
  p->size = sizeof payload;
  // Both ways in, a ready packet and raw data, must refuse sound when the recording was opened
  // with no channels.
  EXPECT_EQ(muxer.writePacket(kDataAudioPacket, p), kErrNoAudioTrack);
  av_packet_free(&p);
  EXPECT_EQ(muxer.writeData(kDataAudioPacket, payload, sizeof payload, 0), kErrNoAudioTrack);
  EXPECT_EQ(muxer.close(), 0);
}

TEST(Writer, OpenFailures) {
  TempDir dir;
  MuxerFFmpeg unknownExt(nullptr, nullptr);
  // The container is chosen from the file extension, so an unknown one fails before the file is
  // opened; a missing folder fails only at the opening itself.
  EXPECT_EQ(unknownExt.open(dir.file("x.unknownext").c_str(), 1, 64, 64, 30, 30, 0, 0, 0),
            kErrOutputCtx);
  MuxerFFmpeg noFolder(nullptr, nullptr);
  EXPECT_EQ(noFolder.open(dir.file("missing/x.mp4").c_str(), 1, 64, 64, 30, 30, 0, 0, 0),
            kErrFileOpen);
}

TEST(Encoder, RefusesBadParametersAtOpen) {
  TempDir dir;
  const std::string path = dir.file("e.mp4");
  struct Case {
    const char* name;
    int type, fps, channels;
  } cases[] = {
      {"fps 0", 1, 0, 0},          {"fps -5", 4, -5, 0},         {"three channels", 3, 30, 3},
      {"no channels with audio", 6, 30, 0},
  };
  for (const Case& c : cases) {
    EncoderFFmpeg e;
    EXPECT_LT(e.open(path.c_str(), c.type, 64, 64, c.fps, 30, c.channels, 48000, 16), 0) << c.name;
    EXPECT_FALSE(e.hasWorker()) << c.name;
    // stop has to be callable after a failed open, when there is no worker to end.
    e.stop();
  }
}

TEST(Encoder, CameraTypesRunNoWorkerAndRawFramesMustHaveTheFrameSize) {
  TempDir dir;
  EncoderFFmpeg camera;
  ASSERT_EQ(camera.open(dir.file("c.mp4").c_str(), 1, 64, 64, 30, 30, 0, 0, 0), 0);
  EXPECT_FALSE(camera.hasWorker());
  const uint8_t pcm[64] = {};
  EXPECT_EQ(camera.writeData(kDataPcm, pcm, sizeof pcm), kErrNoAudioTrack);
  EXPECT_EQ(camera.writeData(kDataH264, pcm, 0), kErrLen);
  EXPECT_EQ(camera.stop(), 0);

  EncoderFFmpeg mjpeg;
  ASSERT_EQ(mjpeg.open(dir.file("m.mp4").c_str(), 7, 64, 64, 30, 30, 0, 0, 0), 0);
  EXPECT_FALSE(mjpeg.hasWorker());
  EXPECT_EQ(mjpeg.stop(), 0);

  EncoderFFmpeg raw;
  ASSERT_EQ(raw.open(dir.file("r.mp4").c_str(), 4, 64, 48, 30, 30, 0, 0, 0), 0);
  EXPECT_TRUE(raw.hasWorker());
  ASSERT_EQ(raw.frameSize(), 64 * 48 * 3 / 2);
  // The extra byte gives the call with one byte too many real memory behind its length.
  std::vector<uint8_t> frame(static_cast<size_t>(raw.frameSize()) + 1, 128);
  testing::internal::CaptureStdout();
  EXPECT_EQ(raw.writeData(kDataI420, frame.data(), raw.frameSize() - 1), kErrLen);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("EncoderFFmpeg writeData request len 4608, but input len 4607"),
            std::string::npos);
  EXPECT_EQ(raw.writeData(kDataI420, frame.data(), raw.frameSize() + 1), kErrLen);
  // Neither wrong length queued anything, so the frame of exactly 4608 bytes that follows is the
  // only one encoded.
  EXPECT_EQ(raw.queues().videoCount(), 0u);
  EXPECT_EQ(raw.writeData(kDataI420, frame.data(), raw.frameSize()), 0);
  EXPECT_EQ(raw.stop(), 0);
  // after stop the frame was encoded and written
  EXPECT_EQ(raw.queues().videoCount(), 0u);
}

double cpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST(Encoder, WorkerSleepsWhileOnlyAPartialChunkIsQueued) {
  TempDir dir;
  EncoderFFmpeg e;
  ASSERT_EQ(e.open(dir.file("a.mp4").c_str(), 6, 64, 48, 30, 30, 2, 48000, 16), 0);
  clockid_t clock;
  // This clock counts the worker thread's own CPU time, so the sleeps and work of the test thread
  // do not show in it.
  ASSERT_TRUE(e.workerCpuClock(&clock));
  // a picture first: sound from before it is not recorded
  const std::vector<uint8_t> frame(static_cast<size_t>(e.frameSize()), 128);
  ASSERT_EQ(e.writeData(kDataI420, frame.data(), e.frameSize()), 0);
  const uint8_t pcm[100] = {};
  ASSERT_EQ(e.writeData(kDataPcm, pcm, sizeof pcm), 0);
  // The worker gets 50 ms to deal with the picture first, so that work stays out of the measured
  // half second.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double before = cpuSeconds(clock);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double used = cpuSeconds(clock) - before;
  // 0.02 s is 4 percent of the half second measured; a worker polling in a loop would use far
  // more.
  EXPECT_LT(used, 0.02) << "worker used " << used << " s of CPU while idle";
  EXPECT_EQ(e.queues().audioSizes(), std::vector<int>{100});
  EXPECT_EQ(e.stop(), 0);
}

}  // namespace
