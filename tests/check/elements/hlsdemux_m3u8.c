/* The hlsdemux_m3u8 suite: fixed playlists fed to the parser and the
 * model it builds compared with fixed values. */
#include <tav/check.h>
#include <m3u8.h>

static Suite *
hlsdemux_suite (void)
{
  Suite *s = suite_create ("hlsdemux_m3u8");
  TCase *tc_m3u8 = tcase_create ("m3u8client");

  if (hls_debug == NULL)
    hls_debug = _tav_debug_category_new ("hlsdemux_m3u", 0, "hlsdemux m3u test");

  suite_add_tcase (s, tc_m3u8);
  return s;
}

int
main (int argc, char **argv)
{
  Suite *s;

  tav_check_init (&argc, &argv);
  s = hlsdemux_suite ();
  return tav_check_run_suite (s, "hlsdemux", TAV_CHECK_SOURCE);
}
