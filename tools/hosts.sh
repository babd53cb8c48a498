#!/usr/bin/env bash
# Checks every bundle with the plug-in scanners of two existing Linux hosts,
# headless: Ardour's ardour-vst-scanner and MusE's muse_plugin_scan. Each must
# find the bundle with the identity our own host reads through the binary
# interface (fxhost info): name, unique ID, 2 inputs, 2 outputs and, where the
# scanner reports them, parameter names. Neither scanner reports programs, so
# each bundle is then also loaded into a headless Ardour session (ardour7-lua,
# dummy audio backend feeding a sine): its parameters and its programs (as
# Ardour's factory presets) must be listed as our host lists them, and every
# program must process the sine into finite output.
#   tools/hosts.sh BUILDDIR
# Installs the Debian packages ardour and muse when they are missing. Exits
# non-zero when any host misses or misreads a bundle.
set -euo pipefail
build=$(cd "${1:?usage: tools/hosts.sh BUILDDIR}" && pwd)
fxhost="$build/host/fxhost"
[ -x "$fxhost" ] || { echo "hosts: $fxhost not built" >&2; exit 2; }

# ---- packages ------------------------------------------------------------------
# Only the scanners are needed, so recommended packages (themes, docs, a
# desktop's worth of plug-ins) stay out; python3 reads the scanners' XML.
source "$(dirname "$0")/packages.sh"
install_missing ardour muse python3

# The Ardour package keeps its scanner and the libraries it needs in a private folder.
ardour_scanner=$(dpkg -L ardour | grep -m 1 '/ardour-vst-scanner$' || true)
ardour_lua=$(dpkg -L ardour | grep -m 1 '/bin/ardour[0-9]*-lua$' || true)
muse_scanner=$(command -v muse_plugin_scan || true)
[ -x "$ardour_scanner" ] || { echo "hosts: ardour-vst-scanner not found in package ardour" >&2; exit 2; }
[ -x "$ardour_lua" ] || { echo "hosts: ardour's Lua session tool not found in package ardour" >&2; exit 2; }
[ -x "$muse_scanner" ] || { echo "hosts: muse_plugin_scan not found" >&2; exit 2; }
ardour_libs=$(dirname "$ardour_scanner")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Ardour's headless session: one stereo track monitoring the dummy backend's
# sine generator (-18 dBFS), the bundle as its first plug-in. Prints what
# Ardour lists, then the track's output peak (dBFS, both channels) with the
# bundle as loaded and after loading each preset. Args: session folder,
# unique ID (Ardour finds LXVST plug-ins by name or ID).
cat >"$work/session.lua" <<'LUA'
local folder, id = arg[1], arg[2]
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_device_name("Sine Wave")
AudioEngine:start()
if not create_session(folder, "hosts", 48000) then print("ERROR\tno session") return end
local track = Session:new_audio_track(2, 2, nil, 1, "fx", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, id, ARDOUR.PluginType.LXVST, "")
if proc:isnil() then print("ERROR\tplug-in not found") close_session() return end
if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then
  print("ERROR\tplug-in not added to the track") close_session() return
end
local plugin = proc:to_insert():plugin(0)
print("NAME\t" .. plugin:name())
for i = 0, plugin:parameter_count() - 1 do print("PARAM\t" .. plugin:parameter_label(i)) end
local presets = plugin:get_info():get_presets(false)
for p in presets:iter() do print("PRESET\t" .. p.label) end
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
local meter = track:peak_meter()
local function measure(what)
  ARDOUR.LuaAPI.usleep(300000)  -- past the plug-in's latency and any fade
  meter:reset_max()
  ARDOUR.LuaAPI.usleep(200000)
  print(string.format("PEAK\t%s\t%.2f\t%.2f", what, meter:meter_level(0, ARDOUR.MeterType.MeterPeak),
                      meter:meter_level(1, ARDOUR.MeterType.MeterPeak)))
end
measure("(as loaded)")
for p in presets:iter() do
  if not plugin:load_preset(p) then print("ERROR\tpreset not loaded: " .. p.label) end
  measure(p.label)
end
close_session()
print("DONE")
LUA

# ---- comparison ----------------------------------------------------------------
# Args: bundle, fxhost info, ardour log, ardour cache file, ardour exit code,
# muse output, muse log, muse exit code, ardour session output, its exit code. Prints one block per bundle; exit 1
# when anything disagrees.
compare() {
  python3 - "$@" <<'PY'
import math, os, re, sys
import xml.etree.ElementTree as ET

bundle, info_path, a_log, a_cache, a_rc, m_xml, m_log, m_rc, s_out, s_rc = sys.argv[1:]
problems = []
notes = []

def fourcc(n):
    b = (n & 0xFFFFFFFF).to_bytes(4, "big")
    return "".join(chr(c) if 32 <= c < 127 else "?" for c in b)

# What our host reads through the binary interface; when it cannot load the
# bundle, the scanners are still asked and shown, to tell why.
text = open(info_path, encoding="utf-8", errors="replace").read()
ref = {"params": [], "programs": []}
section = None
for line in text.splitlines():
    if line.startswith("effect:"):
        ref["name"] = line.split(":", 1)[1].strip()
    elif line.startswith("unique id:"):
        ref["id"] = int(re.search(r"\((-?\d+)\)\s*$", line).group(1))
    elif line.startswith("inputs:"):
        ref["inputs"] = int(line.split(":", 1)[1])
    elif line.startswith("outputs:"):
        ref["outputs"] = int(line.split(":", 1)[1])
    elif line.startswith("parameters:"):
        section = "params"
    elif line.startswith("programs:"):
        section = "programs"
    elif section and line.startswith("  "):
        # "  %3d  name..." with the parameter name padded to 24 columns.
        item = (line[7:31] if section == "params" else line[7:]).strip()
        # A program the bundle does not name through the indexed query.
        ref[section].append(None if section == "programs" and item == "(not answered)" else item)
if not all(k in ref for k in ("name", "id", "inputs", "outputs")):
    problems.append("fxhost: " + (text.strip().splitlines() or ["no output"])[-1])
    ref = None
else:
    print("  fxhost : '%s' id '%s' (%d), %d in, %d out, %d parameters, %d programs"
          % (ref["name"], fourcc(ref["id"]), ref["id"], ref["inputs"], ref["outputs"],
             len(ref["params"]), len(ref["programs"])))
    for key in ("inputs", "outputs"):
        if ref[key] != 2:
            problems.append("fxhost: %d %s, expected 2" % (ref[key], key))

def expect(host, what, got, want):
    if got != want:
        problems.append("%s: %s is %r, expected %r" % (host, what, got, want))

def expect_ref(host, what, got, key, transform=lambda v: v):
    if ref is not None:
        expect(host, what, got, transform(ref[key]))

# Ardour: exits 0 even when it fails, so the log must say "Found Plugin"; the
# details come from the cache file it wrote.
log = open(a_log, encoding="utf-8", errors="replace").read()
if a_rc != "0":
    problems.append("ardour: scanner exit code " + a_rc)
if "Found Plugin" not in log:
    problems.append("ardour: no 'Found Plugin' in its output: " + " | ".join(log.strip().splitlines()[-3:]))
else:
    try:
        infos = ET.parse(a_cache).getroot().findall("VST2Info")
    except (OSError, ET.ParseError) as e:
        infos = []
        problems.append("ardour: cache file unreadable (%s)" % e)
    if len(infos) != 1:
        problems.append("ardour: %d plug-ins in the cache, expected 1" % len(infos))
    else:
        a = infos[0].attrib
        expect_ref("ardour", "name", a.get("name"), "name")
        expect_ref("ardour", "unique id", int(a.get("id", "0")), "id")
        expect("ardour", "inputs", int(a.get("n_inputs", "-1")), 2)
        expect("ardour", "outputs", int(a.get("n_outputs", "-1")), 2)
        expect("ardour", "replacing", a.get("can_process_replace"), "1")
        print("  ardour : '%s' id %s, %s in, %s out, category %s, replacing %s, editor %s"
              " (parameters and programs not reported)"
              % (a.get("name"), a.get("id"), a.get("n_inputs"), a.get("n_outputs"),
                 a.get("category"), a.get("can_process_replace"), a.get("has_editor")))

# MusE: one <plugin> with audio ports (type 9 in, 17 out) and one control
# input port (type 10) per parameter, named by the plug-in.
if m_rc != "0":
    problems.append("muse: scanner exit code " + m_rc)
try:
    plugins = ET.parse(m_xml).getroot().findall("plugin")
except (OSError, ET.ParseError) as e:
    plugins = []
    log = open(m_log, encoding="utf-8", errors="replace").read().strip()
    problems.append("muse: output unreadable (%s) %s" % (e, log[-200:]))
# A bundle it cannot load still gets a <plugin> entry, of another type and
# without ports; the reason is in its log. Its exit code is 0 either way.
if len(plugins) != 1:
    if plugins or not problems:
        problems.append("muse: %d plug-ins in its output, expected 1" % len(plugins))
elif plugins[0].findtext("type", "").strip() != "16":
    log = open(m_log, encoding="utf-8", errors="replace").read().strip()
    problems.append("muse: bundle not loaded as a Linux VST (type %s): %s"
                    % (plugins[0].findtext("type", "?").strip(), " | ".join(log.splitlines()[-3:])))
else:
    m = plugins[0]
    def num(tag):
        t = m.findtext(tag)
        return int(t) if t is not None and t.strip().lstrip("-").isdigit() else None
    names = [p.get("name", "") for p in m.findall("port") if p.get("type") == "10"]
    expect_ref("muse", "name", m.findtext("name"), "name")
    expect_ref("muse", "unique id", num("uniqueID"), "id")
    expect("muse", "inputs", num("inports"), 2)
    expect("muse", "outputs", num("outports"), 2)
    expect_ref("muse", "control inputs", num("ctlInports"), "params", len)
    expect_ref("muse", "parameter names", [n.strip() for n in names], "params")
    shown = ", ".join(names[:6]) + (", ..." if len(names) > 6 else "")
    print("  muse   : '%s' id %s, %s in, %s out, %s parameters [%s] (programs not reported)"
          % (m.findtext("name"), m.findtext("uniqueID"), m.findtext("inports"),
             m.findtext("outports"), m.findtext("ctlInports"), shown))

# Ardour's session: lists and sound.
lines = open(s_out, encoding="utf-8", errors="replace").read().splitlines()
rows = [l.split("\t") for l in lines if "\t" in l]
def field(tag):
    return [r[1:] for r in rows if r[0] == tag]
for err in field("ERROR"):
    problems.append("ardour session: " + err[0])
if s_rc != "0" or "DONE" not in lines:
    problems.append("ardour session: exit code %s, did not finish: %s" % (s_rc, " | ".join(lines[-3:])))
names = field("NAME")
if names:
    params = [r[0] for r in field("PARAM")]
    presets = [r[0] for r in field("PRESET")]
    peaks = [(r[0], float(r[1]), float(r[2])) for r in field("PEAK")]
    expect_ref("ardour session", "name", names[0][0], "name")
    expect_ref("ardour session", "parameters", [n.strip() for n in params], "params")
    # Ardour lists a program as "<index> - <name>", naming each through
    # effGetProgramNameIndexed as fxhost info does; a program the bundle does
    # not name there (fxhost: "(not answered)") is "Preset <index>" in Ardour.
    # That is shown, not failed: the programs are all there and load.
    shown = [re.sub(r"^\d+ - ", "", n).strip() for n in presets]
    if ref is not None:
        if len(shown) != len(ref["programs"]):
            problems.append("ardour session: %d programs as presets, expected %d" % (len(shown), len(ref["programs"])))
        else:
            unnamed = []
            for i, (got, want) in enumerate(zip(shown, ref["programs"])):
                if want is None and got == "Preset %d" % i:
                    unnamed.append(str(i))
                elif got != want:
                    problems.append("ardour session: program %d shown as %r, expected %r"
                                    % (i, got, "Preset %d" % i if want is None else want))
            if unnamed:
                notes.append("ardour session: programs %s listed as 'Preset <index>': the bundle does not"
                             " answer effGetProgramNameIndexed for them" % ",".join(unnamed))
    if len(peaks) != len(presets) + 1:
        problems.append("ardour session: %d of %d measurements" % (len(peaks), len(presets) + 1))
    for what, l, r in peaks:
        if not (math.isfinite(l) or l == -math.inf) or not (math.isfinite(r) or r == -math.inf):
            problems.append("ardour session: output peak %s / %s with %s" % (l, r, what))
    loud = [max(l, r) for _, l, r in peaks]
    # 30 dB above the sine that went in is no effect's doing: garbage samples.
    for what, l, r in peaks:
        if max(l, r) > 12.0:
            problems.append("ardour session: output peak %.1f dBFS from a -18 dBFS sine with %s" % (max(l, r), what))
    # The loop effect plays only what it recorded or loaded: silence is its sound here.
    silent_ok = os.path.basename(bundle).startswith("rondo-")
    if loud and max(loud) < -60.0 and not silent_ok:
        problems.append("ardour session: no program passes the sine (loudest %.1f dBFS)" % max(loud))
    if loud:
        print("  ardour session: %d parameters, %d programs as presets; output peak %.1f to %.1f dBFS"
              " over %d programs (sine in at -18 dBFS)"
              % (len(params), len(presets), min(loud), max(loud), len(peaks) - 1))

for n in notes:
    print("  NOTE   " + n)
for p in problems:
    print("  FAIL   " + p)
sys.exit(1 if problems else 0)
PY
}

# ---- scan every bundle -----------------------------------------------------------
passed=0
failed=0
shopt -s nullglob
bundles=("$build"/bundles/*.so "$build"/testbundles/*.so)
if [ ${#bundles[@]} -eq 0 ]; then
  echo "hosts: no bundles under $build/bundles or $build/testbundles" >&2
  exit 1
fi
for bundle in "${bundles[@]}"; do
  name=$(basename "$bundle" .so)
  dir="$work/$name"
  mkdir -p "$dir"
  echo "$bundle"
  timeout 60 "$fxhost" info "$bundle" >"$dir/info.txt" 2>&1 || true
  # A fresh cache folder and --force: Ardour trusts a cached result whenever
  # the cache file is newer than the .so.
  rc=0
  XDG_CACHE_HOME="$dir/cache" LD_LIBRARY_PATH="$ardour_libs${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    timeout 60 "$ardour_scanner" --force "$bundle" >"$dir/ardour.log" 2>&1 </dev/null || rc=$?
  cache=$(sed -n 's/.*Saved VST2 plugin cache to \(.*\)$/\1/p;T;q' "$dir/ardour.log")
  # MusE writes into an output file that must already exist.
  : >"$dir/muse.xml"
  mrc=0
  timeout 60 "$muse_scanner" -t 16 -f "$bundle" -o "$dir/muse.xml" -p >"$dir/muse.log" 2>&1 </dev/null || mrc=$?
  # The session finds the bundle through the scanner's cache and LXVST_PATH;
  # its configuration stays in the work folder.
  id=$(sed -n 's/^unique id: .*(\(-\{0,1\}[0-9]*\))$/\1/p' "$dir/info.txt")
  src=0
  XDG_CACHE_HOME="$dir/cache" XDG_CONFIG_HOME="$dir/config" LXVST_PATH=$(dirname "$bundle") \
    timeout 300 "$ardour_lua" "$work/session.lua" "$dir/session" "${id:-0}" >"$dir/session.log" 2>&1 </dev/null || src=$?
  if compare "$bundle" "$dir/info.txt" "$dir/ardour.log" "${cache:-$dir/none}" "$rc" \
             "$dir/muse.xml" "$dir/muse.log" "$mrc" "$dir/session.log" "$src"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "hosts: ${#bundles[@]} bundles in ardour-vst-scanner, muse_plugin_scan and an Ardour session: $passed passed checks, $failed failed checks"
[ "$failed" -eq 0 ]
