#!/usr/bin/env bash
# Apache httpd with mod_dav from a private configuration, never the system
# one: plain http and https (a self-signed certificate made here) on two free
# loopback ports, Basic authentication from an htpasswd file.
#
#   webdav_apache.sh WORKDIR SHARE USER PASSWORD
#
# WORKDIR holds the configuration, logs, lock database and certificate;
# SHARE is served at /dav/. Workers run as www-data, so SHARE and its parents
# must be readable by them (the caller chowns SHARE to www-data). Prints
# "PORTS <http> <https>" once both answer, then runs until SIGTERM.
#
# Apache cannot bind a port of the system's choosing, so another program may
# take a chosen port before Apache listens on it: Apache then fails to start
# and is started again on new ports. Apache writes its pid file only once it
# holds both ports, so an answer before that is another program's.
set -euo pipefail
work=$1 share=$2 user=$3 pass=$4
mods=/usr/lib/apache2/modules

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

mkdir -p "$work/run" "$work/lock"
chown www-data:www-data "$work/lock"
htpasswd -cbB "$work/htpasswd" "$user" "$pass" >/dev/null 2>&1
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
  -keyout "$work/server.key" -out "$work/server.crt" >/dev/null 2>&1

write_conf() {
cat > "$work/httpd.conf" <<CONF
ServerRoot "$work"
ServerName 127.0.0.1
PidFile "$work/run/httpd.pid"
DefaultRuntimeDir "$work/run"
Mutex file:$work/run default
ErrorLog "$work/error.log"
LogLevel warn
TypesConfig /etc/mime.types
User www-data
Group www-data
LoadModule mpm_event_module $mods/mod_mpm_event.so
LoadModule authz_core_module $mods/mod_authz_core.so
LoadModule authz_user_module $mods/mod_authz_user.so
LoadModule authn_core_module $mods/mod_authn_core.so
LoadModule authn_file_module $mods/mod_authn_file.so
LoadModule auth_basic_module $mods/mod_auth_basic.so
LoadModule alias_module $mods/mod_alias.so
LoadModule mime_module $mods/mod_mime.so
LoadModule dav_module $mods/mod_dav.so
LoadModule dav_fs_module $mods/mod_dav_fs.so
LoadModule ssl_module $mods/mod_ssl.so
Listen 127.0.0.1:$http_port
Listen 127.0.0.1:$https_port
DavLockDB "$work/lock/DavLock"
StartServers 1
ServerLimit 2
ThreadsPerChild 25
MaxRequestWorkers 50
Alias /dav "$share"
<Directory "$share">
  Dav On
  AuthType Basic
  AuthName "quillmoor test share"
  AuthUserFile "$work/htpasswd"
  Require valid-user
</Directory>
<VirtualHost 127.0.0.1:$https_port>
  SSLEngine on
  SSLCertificateFile "$work/server.crt"
  SSLCertificateKeyFile "$work/server.key"
</VirtualHost>
CONF
}

answers() {
  [ -s "$work/run/httpd.pid" ] &&
    python3 -c "import socket; [socket.create_connection(('127.0.0.1',p),0.2).close() for p in ($http_port,$https_port)]" 2>/dev/null
}

pid=
trap '[ -n "$pid" ] && kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null; exit 0' TERM INT
for _attempt in 1 2 3 4 5; do
  http_port=$(free_port)
  https_port=$(free_port)
  while [ "$https_port" = "$http_port" ]; do https_port=$(free_port); done
  write_conf
  rm -f "$work/run/httpd.pid"
  apache2 -f "$work/httpd.conf" -DFOREGROUND &
  pid=$!
  for _ in $(seq 1 200); do
    if answers; then
      echo "PORTS $http_port $https_port"
      wait $pid
      exit 0
    fi
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid 2>/dev/null; exit 1; fi
  wait $pid 2>/dev/null || true
done
cat "$work/error.log" >&2
exit 1
