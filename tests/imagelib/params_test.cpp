/*
 * Checks that the WSQ and type-8 parameters start at fixed values, are stored as given and belong
 * to the thread that set them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "imagelib/imagelib.h"
#include "imagelib/params.h"

TEST(WsqParams, InitialValues) {
    // Run on a fresh thread: each thread starts from the initial store.
    std::thread([] {
        EXPECT_EQ(get_wsq_bitrate(), 0.75);
        EXPECT_EQ(get_wsq_ppi(), 500);
        EXPECT_EQ(get_wsq_comment(), nullptr);
        EXPECT_EQ(get_wsq_implementation_number(), 0);
        EXPECT_EQ(imagelib::wsq_sample_depth(), 8);
        const auto t8 = imagelib::type8_params();
        EXPECT_EQ(t8.width, 0);
        EXPECT_EQ(t8.height, 0);
        EXPECT_EQ(t8.compression, 0);
    }).join();
}

TEST(WsqParams, SettersStoreValuesUnvalidated) {
    set_wsq_bitrate(-3.5);
    EXPECT_EQ(get_wsq_bitrate(), -3.5);
    set_wsq_ppi(0);
    EXPECT_EQ(get_wsq_ppi(), 0);
    set_type8_params(7, 2, 1);
    EXPECT_EQ(imagelib::type8_params().width, 7);
    EXPECT_EQ(imagelib::type8_params().height, 2);
    EXPECT_EQ(imagelib::type8_params().compression, 1);
    // Tests run in one process share the main thread's store, so these two go back to their
    // initial values before another test reads them.
    set_wsq_bitrate(0.75);
    set_wsq_ppi(500);
}

TEST(WsqParams, CommentIsCopiedAndEmptyIsNotNull) {
    char text[] = "scan";
    set_wsq_comment(text);
    // Changing the caller's buffer after the call shows whether the setter took a copy: the getter
    // must still give "scan".
    text[0] = 'X';
    ASSERT_NE(get_wsq_comment(), nullptr);
    EXPECT_STREQ(get_wsq_comment(), "scan");
    set_wsq_comment("");
    ASSERT_NE(get_wsq_comment(), nullptr);
    EXPECT_STREQ(get_wsq_comment(), "");
}

TEST(WsqParams, ThreadsKeepTheirOwnStore) {
    set_wsq_ppi(1000);
    std::thread([] {
        EXPECT_EQ(get_wsq_ppi(), 500);
        // This write must stay in the inner thread; the outer one still reads 1000 after the join.
        set_wsq_ppi(250);
    }).join();
    EXPECT_EQ(get_wsq_ppi(), 1000);
    set_wsq_ppi(500);
}
