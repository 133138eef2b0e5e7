// FTP and TFTP sources. The FTP password comes from the environment at run
// time and is handed to the service only; no line ever shows it.
#include "bounded/bounded.h"
#include "loader/boot/load/load.h"
#include "loader/storage/env.h"
#include "platform/board_services.h"
#include "platform/platform.h"

TransParams g_trans_params;

int net_boot_param_get(NetBootParams *p) {
  p->if_index = 0;
  NetIfConfig &row = p->ifs[0];
  int r = sprintf_s(row.name, sizeof(row.name), "eth%d", 0);
  if (r <= 0) {
    log_print(LOG_ERROR, "[ERROR] Failed to snprintf ethname, ret =  %d\r\n", r);
    return 0;
  }
  (void)env_get_str("tsripaddr", row.ip, sizeof(row.ip));
  (void)env_get_str("tsrnetmask", row.netmask, sizeof(row.netmask));
  (void)env_get_str("tsrgatewayip", row.gateway, sizeof(row.gateway));
  (void)env_get_str("eth0.ethaddr", row.mac, sizeof(row.mac));
  (void)env_get_str("tsrserverip", p->server_ip, sizeof(p->server_ip));
  return 0;
}

namespace {

// One field of the transfer record; false (with its line) when it does not fit.
bool put_field(char *field, size_t size, const char *value, const char *fail_line) {
  if (sprintf_s(field, size, "%s", value) < 0) {
    log_print(LOG_ERROR, "%s", fail_line);
    return false;
  }
  return true;
}

}  // namespace

int trans_param_set(const char *eth, const char *server_ip, const char *user, const char *password) {
  TransParams &t = g_trans_params;
  (void)memset_s(&t, sizeof(t), sizeof(t));
  if (!put_field(t.eth, sizeof(t.eth), eth, "[ERROR] format trans param eth failed.\r\n") ||
      !put_field(t.srv_ip, sizeof(t.srv_ip), server_ip, "[ERROR] format trans param srv_ip failed.\r\n")) {
    return -1;
  }
  if (user == nullptr || password == nullptr) {
    return 0;
  }
  if (!put_field(t.user, sizeof(t.user), user, "[ERROR] format trans param user failed.\r\n") ||
      !put_field(t.pswd, sizeof(t.pswd), password, "[ERROR] format trans param pswd failed.\r\n")) {
    return -1;
  }
  return 0;
}

namespace {

// false when the service is missing; otherwise *result is its answer.
bool transfer(uint32_t ftp, const BootFile &file, uint32_t *size, int *result) {
  const TransParams &t = g_trans_params;
  if (ftp) {
    auto get = bs_op<BsNetFtpGetFn>(BS_GROUP_NET, BS_NET_FTP_GET);
    if (get == nullptr) return false;
    *result = get(t.eth, t.srv_ip, t.user, t.pswd, file.file_name, file.load_addr, size);
    return true;
  }
  auto get = bs_op<BsNetTftpGetFn>(BS_GROUP_NET, BS_NET_TFTP_GET);
  if (get == nullptr) return false;
  *result = get(t.eth, t.srv_ip, file.file_name, file.load_addr, size);
  return true;
}

}  // namespace

uint32_t bootfile_load_net(BootOsContext *ctx, uint32_t type, uint32_t ftp) {
  BootFile &file = ctx->files[type];
  NetBootParams &p = ctx->net_params;
  (void)net_boot_param_get(&p);
  if (ftp) {
    (void)env_get_str("transuname", p.user, sizeof(p.user));
    (void)env_get_str("ftplckword", p.password, sizeof(p.password));
  }
  const NetIfConfig &row = p.ifs[p.if_index < 8 ? p.if_index : 0];
  int r = trans_param_set(row.name, p.server_ip, ftp ? p.user : nullptr, ftp ? p.password : nullptr);
  if (r != 0) {
    log_print(LOG_ERROR,
              ftp ? "[ERROR] ftp jorb trans param set failed.\r\n" : "[ERROR] tftp jorb trans param set failed.\r\n");
    return (uint32_t)-1;
  }
  for (uint32_t i = 0; i < file.tries; i++) {
    if (ftp) {
      log_print(LOG_NOTABLE, "Ftp get %s, try %d time\n\r", file.file_name, (int)i);
    } else {
      log_print(LOG_NOTABLE, "Tftp get  %s, try %d time\n\r", file.file_name, (int)i);
    }
    uint32_t size = (uint32_t)file.max_size;
    if (!transfer(ftp, file, &size, &r)) {
      continue;
    }
    if (r < 0) {
      if (ftp) {
        log_print(LOG_ERROR, "[ERROR] ftp get fail.[%d]\r\n", r);
      } else {
        log_print(LOG_ERROR, "[ERROR] tftp get fail.[%x]\r\n", (uint32_t)r);
      }
      continue;
    }
    log_print(LOG_NOTABLE, ftp ? "ftp get file size 0x%x.\r\n" : "tftp get file size 0x%x.\r\n", size);
    if (size != 0) {
      return 0;
    }
  }
  if (ftp) {
    log_print(LOG_ERROR, "[ERROR] Ftp get %s from %s wrong\n\r", file.file_name, p.server_ip);
  } else {
    log_print(LOG_ERROR, "[ERROR] Tftp get %s from %s wrong\n\r", file.file_name, p.server_ip);
  }
  return LOAD_ERR_NET;
}
