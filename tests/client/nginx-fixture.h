// SPDX-License-Identifier: LGPL-2.1-or-later
// A real nginx for a GoogleTest suite: started once per suite by the server
// harness (servers/hls-server.sh) on a free port of 127.0.0.1, serving a
// directory the tests write into, stopped (and the directory removed) when
// the suite ends (over HTTPS and HTTP/2 when the suite sets tls_).  Without nginx the suite is skipped, or fails under CI=true.
#ifndef TAVHLS_TEST_CLIENT_NGINX_FIXTURE_H
#define TAVHLS_TEST_CLIENT_NGINX_FIXTURE_H

#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cstring>
#include <string>
#include <vector>

namespace tavhls::test {

class NginxSuite : public testing::Test {
 public:
  static void SetUpTestSuite ()
  {
    work_ = g_dir_make_tmp ("tavhls-client-XXXXXX", nullptr);
    root_ = std::string (work_) + "/root";
    g_mkdir_with_parents (root_.c_str (), 0700);
    gchar *nginx = g_find_program_in_path ("nginx");
    if (nginx == nullptr && g_file_test ("/usr/sbin/nginx", G_FILE_TEST_IS_EXECUTABLE))
      nginx = g_strdup ("/usr/sbin/nginx");
    if (nginx == nullptr) {
      missing_ = "nginx is not installed (make deps installs it)";
      return;
    }
    g_free (nginx);
    const gchar *argv[] = {"bash", TAVHLS_SERVER_SCRIPT, "start", work_, root_.c_str (),
      tls_ ? "tls" : nullptr, nullptr};
    gchar *out = nullptr;
    gint status = 0;
    GError *error = nullptr;
    if (!g_spawn_sync (nullptr, const_cast<gchar **> (argv), nullptr, G_SPAWN_SEARCH_PATH,
            nullptr, nullptr, &out, nullptr, &status, &error) ||
        !g_spawn_check_wait_status (status, nullptr)) {
      failed_ = std::string ("nginx did not start: ") + (error != nullptr ? error->message : "");
      g_clear_error (&error);
      g_free (out);
      return;
    }
    base_ = tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:";
    base_.append (g_strstrip (out));
    ca_file_ = std::string (work_) + "/nginx/cert.pem";
    g_free (out);
  }

  static void TearDownTestSuite ()
  {
    if (!base_.empty ()) {
      const gchar *argv[] = {"bash", TAVHLS_SERVER_SCRIPT, "stop", work_, nullptr};
      g_spawn_sync (nullptr, const_cast<gchar **> (argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
          nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    gchar *quoted = g_shell_quote (work_);
    gchar *command = g_strdup_printf ("rm -rf %s", quoted);
    g_spawn_command_line_sync (command, nullptr, nullptr, nullptr, nullptr);
    g_free (command);
    g_free (quoted);
    g_free (work_);
    work_ = nullptr;
    base_.clear ();
  }

 protected:
  void SetUp () override
  {
    if (!failed_.empty ())
      FAIL () << failed_;
    if (!missing_.empty ()) {
      if (g_strcmp0 (g_getenv ("CI"), "true") == 0)
        FAIL () << missing_;
      GTEST_SKIP () << missing_;
    }
  }

  // Writes a file under the served root (folders made as needed).
  static void serve (const std::string &path, const std::string &content)
  {
    std::string file = root_ + "/" + path;
    gchar *dir = g_path_get_dirname (file.c_str ());
    g_mkdir_with_parents (dir, 0700);
    g_free (dir);
    // Written beside and renamed, so that nginx never serves half a file.
    std::string temporary = file + ".part";
    ASSERT_TRUE (g_file_set_contents (temporary.c_str (), content.data (),
        static_cast<gssize> (content.size ()), nullptr));
    ASSERT_EQ (g_rename (temporary.c_str (), file.c_str ()), 0);
  }

  static std::string url (const std::string &path) { return base_ + "/" + path; }

  // The lines of nginx's access log that contain @needle.  nginx writes a
  // line once it has sent its answer, which the client may have read
  // before: with @at_least, the log is read again (for up to ten seconds)
  // until it has that many, so that a count compared next is the final one.
  static std::vector<std::string> log_lines (const std::string &needle, gsize at_least = 0)
  {
    const gint64 deadline = g_get_monotonic_time () + 10 * G_USEC_PER_SEC;
    std::vector<std::string> found = read_log_lines (needle);
    while (found.size () < at_least && g_get_monotonic_time () < deadline) {
      g_usleep (10 * 1000);
      found = read_log_lines (needle);
    }
    return found;
  }

  static guint requests (const std::string &needle, gsize at_least = 0)
  {
    return static_cast<guint> (log_lines (needle, at_least).size ());
  }

 private:
  static std::vector<std::string> read_log_lines (const std::string &needle)
  {
    std::vector<std::string> found;
    gchar *log = nullptr;
    std::string path = std::string (work_) + "/nginx/logs/access.log";
    if (!g_file_get_contents (path.c_str (), &log, nullptr, nullptr))
      return found;
    gchar **lines = g_strsplit (log, "\n", -1);
    for (gchar **line = lines; *line != nullptr; line++)
      if (strstr (*line, needle.c_str ()) != nullptr)
        found.emplace_back (*line);
    g_strfreev (lines);
    g_free (log);
    return found;
  }

 protected:
  // Set by a suite before it starts the server: HTTPS and HTTP/2, with a
  // self-signed certificate in ca_file_.
  static inline bool tls_ = false;
  static inline std::string ca_file_;
  static inline gchar *work_ = nullptr;
  static inline std::string root_;
  static inline std::string base_;
  static inline std::string missing_;
  static inline std::string failed_;
};

}  // namespace tavhls::test

#endif  // TAVHLS_TEST_CLIENT_NGINX_FIXTURE_H
