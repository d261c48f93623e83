// An input service that reads the back buffer back at one input poll of the
// frame tick, so a start-up test can look at what the frames drew.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "app/d3d_application.h"
#include "olib/shell_services.h"
#include "platform/gpu.h"
#include "platform/image.h"

struct frame_probe_t final : null_input_service_t {
    // The poll at which the frame is read: by the fifth the views have drawn.
    explicit frame_probe_t(int poll = 5) : read_at(poll) {}

    int read_at;
    int polls = 0;
    platform::image::picture_t frame;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        platform::gpu::device_t* d = shell::GetD3DDevice();
        if (!d || ++polls != read_at) return;
        d->flush();
        std::shared_ptr<platform::gpu::surface_t> back;
        if (!platform::gpu::failed(d->get_back_buffer(0, back))) (void)platform::gpu::read_surface(*back, nullptr, frame);
    }
    // The pixel's colour without its alpha; a pixel outside what was read
    // fails the test and reads as 0.
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
        if (x >= frame.width || y >= frame.height ||
            std::size_t(y) * frame.pitch + std::size_t(x) * 4 + 4 > frame.pixels.size()) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") lies outside the frame read back";
            return 0;
        }
        std::uint32_t v = 0;
        std::memcpy(&v, frame.pixels.data() + std::size_t(y) * frame.pitch + std::size_t(x) * 4, 4);
        return v & 0xFFFFFFu;
    }
};
