/* The public header compiles as C: this file is built by the C compiler. */
#include "zunconvert.h"

int zunconvert_test_header_is_c(void);

int zunconvert_test_header_is_c(void) {
    char version[16];
    AsynDecodeCallback callback = 0;
    bool ok = zunconvert_get_h265_decoder_type_count(0);
    zunconvert_asyn_decode_register_callback(callback);
    return zunconvert_get_version(version) == 1 && !ok && !zunconvert_bitstream_parse_get_info(0, 0, 0, 0);
}
