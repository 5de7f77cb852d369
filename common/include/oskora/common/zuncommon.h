// Worker-thread and buffer-queue classes shared by the capture-side libraries.
#pragma once

#include "oskora/common/buffer_process_thread.h"
#include "oskora/common/thread_test.h"
#include "oskora/common/zun_running.h"
#include "zuntools.h"
