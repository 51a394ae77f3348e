# Simulated target, the session commands: start-up ("init", which the tool
# never names but OpenOCD runs once its servers listen), the connect
# ("init_target") and every command the tool sends over telnet.
#
# OpenOCD runs telnet commands one at a time, each to its end, so an
# operation's pacing blocks the next command just as a real flash operation
# does, and an abort that kills OpenOCD lands in the middle of it.

set ::vxp_sim_initialized 0
set ::vxp_sim_led 0
set ::vxp_sim_ecc_reporting off
set ::vxp_sim_verify_ranges {}

# OpenOCD's own "init" runs first, over the dummy adapter with the chain
# scan skipped (probe.tcl): it is what brings OpenOCD's commands of a running
# session, among them its image loader, which judges every programming file
# (target.tcl). Its own lines would only say that the dummy adapter runs, so
# they are kept to errors. The simulated device is then ready at once. In a
# connection, whatever "init" prints falls between "Listening on port" and
# "accepting 'telnet' connection", which is where the tool watches for a probe
# that does not fit, an access port that does not exist and a device that
# does not match the configuration.
if {[info commands vxp_sim_openocd_init] eq ""} {
    rename init vxp_sim_openocd_init
}
proc init {} {
    if {$::vxp_sim_initialized} {
        return ""
    }
    set ::vxp_sim_initialized 1
    vxp_sim_journal_vars
    vxp_sim_journal cmd init
    if {[info exists ::vxp_sim_oneshot]} {
        return ""
    }
    vxp_sim_openocd_session_init
    # The start-up lines the tool reacts to must not share a read with
    # the "Listening" line, as with a real probe that takes its time.
    vxp_sim_sleep [vxp_sim_int_env VXP_SIM_INIT_MS 200]
    if {[vxp_sim_scenario silent_exit]} {
        catch shutdown
        return ""
    }
    if {[vxp_sim_scenario exit_error]} {
        vxp_sim_say "Error: simulated probe failure, OpenOCD stops"
        shutdown error
    }
    if {[vxp_sim_scenario wrong_probe]} {
        vxp_sim_say "Error: Please use Tarrik3 probe for reliable operation"
        shutdown error
    }
    set ap [vxp_sim_var TARGET_AP]
    set aps [vxp_sim_die aps]
    if {[vxp_sim_scenario invalid_ap] || ($ap ne "" && [llength $aps] > 0 && $ap ni $aps)} {
        vxp_sim_say "Error: Invalid TARGET_AP: $ap"
        shutdown error
    }
    if {[vxp_sim_scenario invalid_config]} {
        foreach line {
            "***************************************************************"
            "* The detected device does not match the configuration file in use"
            "* Flash programming will not work. Select the right target"
            "* configuration file, or attach a kit that matches the configuration file"
            "***************************************************************"
        } {
            vxp_sim_say "Warn : $line"
        }
        catch shutdown
        return ""
    }
    vxp_sim_say "Info : vxp_sim: [vxp_sim_die name] on probe $::vxp_sim_probe,\
                 transport [vxp_sim_var TRANSPORT none]"
    return ""
}

proc vxp_sim_openocd_session_init {} {
    regexp {(\d+)} [capture debug_level] -> level
    debug_level 0
    set failed [catch vxp_sim_openocd_init message]
    debug_level $level
    if {$failed} {
        vxp_sim_say "Error: OpenOCD's init failed: $message"
        shutdown error
    }
    # OpenOCD's init brings its own "reset", which would talk to hardware.
    proc reset {{mode run}} {
        tailcall vxp_sim_reset $mode
    }
}

proc vxp_sim_reset {mode} {
    vxp_sim_journal cmd reset $mode
    if {$mode ni {run halt init}} {
        vxp_sim_say "Error: reset: unknown mode '$mode'"
    }
    return ""
}

# OpenOCD defines "reset" only after its init; the one-shot runs, which do
# without it, have this one.
proc reset {{mode run}} {
    tailcall vxp_sim_reset $mode
}

# Journals OpenOCD's shutdown on its way out; the tool expects exit code 0.
if {[info commands vxp_sim_openocd_shutdown] eq ""} {
    rename shutdown vxp_sim_openocd_shutdown
}
proc shutdown {args} {
    vxp_sim_journal cmd shutdown {*}$args
    tailcall vxp_sim_openocd_shutdown {*}$args
}

# Commands nobody defines are journalled too, so the journal holds every
# command that arrived; they fail as OpenOCD fails them.
proc unknown {args} {
    vxp_sim_journal cmd {*}$args
    return -code error "invalid command name \"[lindex $args 0]\""
}

proc vxp_sim_check_file_var {name what} {
    set path [vxp_sim_var $name]
    if {[info exists ::$name] && ![file exists $path]} {
        vxp_sim_fail "$what not found: $path"
    }
}

# A script that fails outside any status handling: the command ends with a
# TCL error and no status line, as a broken or mismatched script would.
proc vxp_sim_script_error {switch what} {
    if {[vxp_sim_scenario $switch]} {
        error "simulated script error in $what"
    }
}

proc init_target {} {
    vxp_sim_journal cmd init_target
    vxp_sim_script_error connect_script_error init_target
    vxp_sim_operation {
        if {[info exists ::TARGET_CONFIG] && $::TARGET_CONFIG eq ""} {
            vxp_sim_fail "no target configuration given (TARGET_CONFIG is empty)"
        }
        vxp_sim_check_file_var QSPI_FLASHLOADER "Flash loader"
        vxp_sim_check_file_var DEBUG_CERTIFICATE "Debug certificate"
        vxp_sim_sleep [vxp_sim_step_ms]
        if {[vxp_sim_scenario connect_error]} {
            vxp_sim_fail "simulated device does not answer, connection failed"
        }
        vxp_sim_connect_[vxp_sim_family]
    }
}

proc vxp_sim_connect_tolva4 {} {
    if {[vxp_sim_var TOLVA4_USE_ACQUIRE 1] eq "2"} {
        vxp_sim_say "Info : ** Acquiring the device in power-cycle mode"
    } else {
        vxp_sim_say "Info : ** Acquiring the device after reset"
    }
    if {[vxp_sim_scenario acquire_error]} {
        vxp_sim_fail "** Device acquisition FAILED"
    }
    vxp_sim_say "** Device acquired successfully"
    if {[vxp_sim_is_protected]} {
        vxp_sim_say "Warn: Chip protection state is PROTECTED"
    }
    vxp_sim_say "** Detected Family: [vxp_sim_env VXP_SIM_FAMILY [vxp_sim_die series]]"
    vxp_sim_say "** Detected Device: [vxp_sim_mpn]"
}

proc vxp_sim_connect_wrenlo {} {
    if {[vxp_sim_scenario test_mode_error]} {
        vxp_sim_say "** Acquisition in Test Mode FAILED!"
        vxp_sim_fail "could not acquire the device in test mode"
    }
    vxp_sim_say "** Detected Device: [vxp_sim_mpn]"
    vxp_sim_say "** Life Cycle : [vxp_sim_env VXP_SIM_LIFE_CYCLE NORMAL]"
    vxp_sim_bad_bank_line
    vxp_sim_report_banks
}

proc vxp_sim_connect_tamsel {} {
    vxp_sim_bad_bank_line
    vxp_sim_report_banks
}

# A bank line of the right shape whose start address is not hexadecimal, as
# a broken driver might print it (scenario "bad_bank_line"; Tolva 4 line,
# Wrenlo, Tamsel and the Brask dies).
proc vxp_sim_bad_bank_line {} {
    if {[vxp_sim_scenario bad_bank_line]} {
        vxp_sim_say "#9 : broken.bank (broken) at 0xZZ000000, size 0x00001000, buswidth 0, chipwidth 0"
    }
}

proc vxp_sim_connect_brask {} {
    if {[vxp_sim_is_protected]} {
        vxp_sim_say "Warn : Chip protection state is PROTECTED"
    }
    vxp_sim_bad_bank_line
    vxp_sim_report_banks
}

proc vxp_sim_connect_generic {} {
    vxp_sim_report_banks
}

proc detect_banks {} {
    vxp_sim_journal cmd detect_banks
    vxp_sim_bad_bank_line
    vxp_sim_report_banks
    vxp_sim_say "** Flash banks detected **"
    return ""
}

proc vxp_sim_operation_fails {op} {
    return [expr {[vxp_sim_scenario operation_error] || [vxp_sim_scenario ${op}_error]}]
}

# Many output lines at once, in blocks of one "echo" each, so that what is
# measured is how fast the reader takes them, not how fast TCL prints.
proc vxp_sim_flood {count} {
    set block {}
    for {set i 0} {$i < 1000} {incr i} {
        if {$i % 2} {
            lappend block [format {[%3d%%] [ Programming ]} [expr {$i % 100}]]
        } else {
            lappend block "Info : flash block $i written"
        }
    }
    set text [join $block "\n"]
    for {set n $count} {$n >= 1000} {incr n -1000} {
        vxp_sim_say $text
    }
    if {$n > 0} {
        vxp_sim_say [join [lrange $block 0 [expr {$n - 1}]] "\n"]
    }
}

proc program_device {file offset} {
    vxp_sim_journal cmd program_device $file $offset
    vxp_sim_script_error script_error program_device
    vxp_sim_flood [vxp_sim_int_env VXP_SIM_FLOOD_LINES 0]
    vxp_sim_operation {
        vxp_sim_require_open "Program"
        set image [file join [vxp_sim_device_dir] image.srec]
        vxp_sim_convert_image $file $offset $image
        vxp_sim_check_in_flash [vxp_sim_ranges $image]
        vxp_sim_erase_within $image
        vxp_sim_progress Programming [expr {[vxp_sim_operation_fails program] ? 50 : -1}] \
            "simulated programming failure"
        vxp_sim_write_image $image
        if {[vxp_sim_scenario protect_on_program]} {
            vxp_sim_set_protection PROTECTED
            vxp_sim_say "Info : Chip protection will take effect after Reset"
        }
    }
}

proc erase_device {} {
    vxp_sim_journal cmd erase_device
    vxp_sim_script_error script_error erase_device
    vxp_sim_operation {
        vxp_sim_require_open "Erase"
        vxp_sim_progress Erasing [expr {[vxp_sim_operation_fails erase] ? 50 : -1}] \
            "simulated erase failure"
        vxp_sim_erase_all
    }
}

proc clear_verify_ranges {target} {
    vxp_sim_journal cmd clear_verify_ranges $target
    set ::vxp_sim_verify_ranges {}
    return ""
}

proc add_verify_range {target start size} {
    vxp_sim_journal cmd add_verify_range $target $start $size
    lappend ::vxp_sim_verify_ranges [list $start $size]
    return ""
}

proc verify_device {file offset} {
    vxp_sim_journal cmd verify_device $file $offset
    vxp_sim_script_error script_error verify_device
    vxp_sim_operation {
        vxp_sim_require_open "Verify"
        set image [file join [vxp_sim_device_dir] image.srec]
        vxp_sim_convert_image $file $offset $image
        vxp_sim_progress Verifying [expr {[vxp_sim_operation_fails verify] ? 50 : -1}] \
            "simulated verify failure"
        set diff [vxp_sim_compare $image $::vxp_sim_verify_ranges]
        if {$diff ne ""} {
            vxp_sim_fail "Verify failed: $diff"
        }
        vxp_sim_say "Info : verified OK"
    }
}

# One dump per real bank, "dump_<bank>_<start in decimal>.bin" in dir,
# each announced as soon as it is complete.
proc read_device {dir} {
    vxp_sim_journal cmd read_device $dir
    vxp_sim_script_error script_error read_device
    vxp_sim_operation {
        vxp_sim_require_open "Read"
        if {![file isdirectory $dir]} {
            vxp_sim_fail "read: no such directory: $dir"
        }
        set dir [vxp_sim_path $dir]
        set banks [vxp_sim_real_banks]
        set total [expr {[llength $banks] > 0 ? [llength $banks] : 1}]
        set done 0
        set fail [vxp_sim_operation_fails read]
        foreach bank $banks {
            lassign $bank index name driver start size
            vxp_sim_say [format {[%3d%%] [ Reading ]} [expr {$done * 100 / $total}]]
            set dump [file join $dir [format dump_%d_%d.bin $index $start]]
            vxp_sim_dump_bank $start $size $dump
            if {$::vxp_sim_ecc_reporting eq "on"} {
                vxp_sim_say "Info : ECC check of $name: no errors"
            }
            vxp_sim_say "** Reading bank $index, filename $dump **"
            incr done
            # Half-way, after at least one dump, so that a device with a
            # single bank fails too.
            if {$fail && $done * 2 >= $total} {
                vxp_sim_fail "simulated read failure"
            }
            vxp_sim_sleep [vxp_sim_step_ms]
        }
        vxp_sim_say {[100%] [ Reading ]}
    }
}

proc vxp_led_control {state} {
    vxp_sim_journal cmd vxp_led_control $state
    set ::vxp_sim_led $state
    # A probe that stops answering: OpenOCD stays in this command and takes
    # no more input, so nothing sent after it is even echoed.
    if {$state == 1 && [vxp_sim_scenario led_hang]} {
        while 1 {
            sleep 100
        }
    }
    return ""
}

proc vxp_get_voltage {} {
    vxp_sim_journal cmd vxp_get_voltage
    set mv [vxp_sim_var VOLTAGE [vxp_sim_env VXP_SIM_VTARGET_MV 3300]]
    if {![string is integer -strict $mv]} {
        set mv 0
    }
    vxp_sim_say [format "VTarget = %d.%03d V" [expr {$mv / 1000}] [expr {$mv % 1000}]]
    return ""
}

# The part-number line, also the result line of a die-detection run.
proc vxp_get_mpn {} {
    vxp_sim_journal_vars
    vxp_sim_journal cmd vxp_get_mpn
    if {[info exists ::vxp_sim_detect_family]} {
        vxp_sim_detect_die
        return ""
    }
    vxp_sim_say [vxp_sim_mpn_line [vxp_sim_mpn] [vxp_sim_die silicon] [vxp_sim_die name] \
                     [vxp_sim_die series] [vxp_sim_die cores]]
    return ""
}

proc vxp_sim_mpn_line {mpn silicon die series cores} {
    return "** Detected device PN: $mpn SiliconID: $silicon Revision: 0x21\
            DIE: $die Series: $series CoresRemoved: $cores"
}

# Un-protecting erases the device, as the chip does.
proc unprotect_target {} {
    vxp_sim_journal cmd unprotect_target
    vxp_sim_sleep [vxp_sim_step_ms]
    if {[vxp_sim_scenario unprotect_error]} {
        vxp_sim_say "Error: Chip un-protect failed"
        return ""
    }
    vxp_sim_erase_all
    vxp_sim_set_protection OPEN
    vxp_sim_say "** Chip un-protected successfully **"
    return ""
}

proc vxp_sim_ecc_command {family sub args} {
    vxp_sim_journal cmd $family $sub {*}$args
    if {$sub ne "ecc_error_reporting" || [llength $args] != 1 || [lindex $args 0] ni {on off}} {
        vxp_sim_say "Error: usage: $family ecc_error_reporting on|off"
        return ""
    }
    set ::vxp_sim_ecc_reporting [lindex $args 0]
    vxp_sim_say "Info : ECC error reporting [lindex $args 0]"
    return ""
}

proc tolva4 {sub args} {
    return [vxp_sim_ecc_command tolva4 $sub {*}$args]
}

proc dorvik {sub args} {
    return [vxp_sim_ecc_command dorvik $sub {*}$args]
}
