# Simulated target, the probe: every probe script comes here. OpenOCD's
# dummy adapter stands in for the probe (it offers JTAG only, so the
# transport the tool asks for is recorded, not selected), and a target
# without hardware behind it gives "[target current]" its answer.

# OpenOCD's init scans the JTAG chain through "jtag_init"; behind the dummy
# adapter there is no chain, and the scan would only report a broken one.
# The simulated device answers for the chain itself (vxp_scan_chain).
proc jtag_init {} {
    return ""
}

proc vxp_sim_find_target {name} {
    if {![catch {find $name} path]} {
        return $path
    }
    # Runs that prefix the configuration with its family folder name it
    # relative to that folder; the scripts themselves live under target/.
    set slash [string first / $name]
    if {$slash > 0 && ![catch {find [string range $name [expr {$slash + 1}] end]} path]} {
        return $path
    }
    # The Tolva 6 die scripts live beside the Tolva 6 base configuration, where
    # the external-memory detection names them with their folder; a connect
    # names them bare.
    if {$slash < 0 && ![catch {find Tolva6/$name} path]} {
        return $path
    }
    error "Can't find target configuration '$name'"
}

# The arguments OpenOCD was started with, in order, without the program
# itself: what the tool's command line became once the wrapper ran.
proc vxp_sim_command_line {} {
    if {[catch {open /proc/[pid]/cmdline rb} fd]} {
        return {}
    }
    set data [read $fd]
    close $fd
    return [lrange [split [string trimright $data \x00] \x00] 1 end]
}

proc vxp_sim_probe {name} {
    set ::vxp_sim_probe $name
    adapter driver dummy
    # A speed of its own, so that OpenOCD's init does not warn about none.
    adapter speed 1000
    jtag newtap vxp cpu -irlen 4
    target create vxp.cpu testee -chain-position vxp.cpu
    vxp_sim_journal run [pid] $name
    vxp_sim_journal args {*}[vxp_sim_command_line]
    vxp_sim_journal_vars
    set cfg [vxp_sim_var TARGET_CONFIG]
    if {$cfg eq ""} {
        # A kit names no target script; VXP_SIM_TARGET may stand in for it.
        set cfg [vxp_sim_env VXP_SIM_TARGET]
    }
    if {$cfg ne ""} {
        uplevel #0 [list source [vxp_sim_find_target $cfg]]
    }
    return ""
}
