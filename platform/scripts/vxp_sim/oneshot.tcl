# Simulated target, the one-shot runs: the JTAG reset and scan-chain runs,
# the die detection and the external-memory detection. None of them opens a
# telnet session; each ends OpenOCD itself or through the "shutdown" on its
# command line, with exit code 0 on success and 1 on failure.

proc vxp_sim_oneshot {} {
    set ::vxp_sim_oneshot 1
    return ""
}

# "do_reset" of vxp_reset_to_jtag_state.cfg; its command line has no
# "shutdown", so the run ends here.
proc do_reset {} {
    vxp_sim_journal_vars
    vxp_sim_journal cmd do_reset
    if {[vxp_sim_scenario jtag_reset_error]} {
        vxp_sim_say "Error: could not bring the target into its JTAG state"
        shutdown error
    }
    vxp_sim_say "Info : ** Target reset to JTAG state"
    shutdown
}

# The JTAG chain, VXP_SIM_JTAG_CHAIN: TAPs separated by commas, each
# IDCODE:IRLEN or IDCODE:IRLEN:NAME. Set but empty, the chain has no TAP.
proc vxp_sim_jtag_chain {} {
    set chain {}
    set i 0
    foreach item [split [vxp_sim_env VXP_SIM_JTAG_CHAIN 0x6ba00477:4] ,] {
        set item [string trim $item]
        if {$item eq ""} {
            continue
        }
        lassign [split $item :] idcode irlen name
        if {$name eq ""} {
            set name auto$i.tap
        }
        lappend chain [list $name $idcode $irlen]
        incr i
    }
    return $chain
}

# OpenOCD's own "scan_chain" table, row for row.
proc vxp_scan_chain {} {
    vxp_sim_journal_vars
    vxp_sim_journal cmd vxp_scan_chain
    if {[vxp_sim_scenario jtag_scan_fail]} {
        vxp_sim_say "Error: JTAG scan chain interrogation failed: all zeroes"
        shutdown error
    }
    if {[vxp_sim_scenario jtag_scan_exit]} {
        vxp_sim_say "Warn : the JTAG chain did not answer"
        shutdown error
    }
    if {[vxp_sim_scenario jtag_scan_error]} {
        vxp_sim_say "Error: IR capture error at bit 0, saw 0x00 not 0x...1"
    }
    vxp_sim_say "   TapName             Enabled  IdCode     Expected   IrLen IrCap IrMask"
    vxp_sim_say "-- ------------------- -------- ---------- ---------- ----- ----- ------"
    set index 0
    foreach tap [vxp_sim_jtag_chain] {
        lassign $tap name idcode irlen
        set id [expr {$idcode + 0}]
        vxp_sim_say [format {%2d %-18s     %s     0x%08x 0x%08x %5d 0x%02x  0x%02x} \
                         $index $name Y $id $id $irlen 1 3]
        incr index
    }
    return ""
}

# "detect_die.cfg" of a family: the run asks "vxp_get_mpn" for the die.
proc vxp_sim_detect_target {family} {
    vxp_sim_oneshot
    set ::vxp_sim_detect_family $family
    if {[dict exists $::vxp_sim_family_default_die $family]} {
        vxp_sim_use_die [dict get $::vxp_sim_family_default_die $family]
    }
}

# The result line of a die detection. The die, series, removed cores, part
# number and silicon id come from the environment (VXP_SIM_DIE,
# VXP_SIM_SERIES, VXP_SIM_CORES_REMOVED, VXP_SIM_MPN, VXP_SIM_SILICON_ID),
# else from the die table.
proc vxp_sim_detect_die {} {
    if {[vxp_sim_scenario die_detect_error]} {
        vxp_sim_say "Error: could not read the silicon id of the device"
        shutdown error
    }
    if {[vxp_sim_scenario die_not_detected]} {
        vxp_sim_say "Warn : the device did not answer the part-number request"
        return
    }
    set die [vxp_sim_env VXP_SIM_DIE [vxp_sim_die name]]
    if {[dict exists $::vxp_sim_dies $die]} {
        vxp_sim_use_die $die
    }
    vxp_sim_say [vxp_sim_mpn_line [vxp_sim_mpn] \
                     [vxp_sim_env VXP_SIM_SILICON_ID [vxp_sim_die silicon]] $die \
                     [vxp_sim_env VXP_SIM_SERIES [vxp_sim_die series]] \
                     [vxp_sim_env VXP_SIM_CORES_REMOVED [vxp_sim_die cores]]]
}

# The external-memory banks the device reports, VXP_SIM_XQIF: banks
# separated by commas, each START:SIZE; set but empty, none.
proc vxp_detect_xqif {} {
    vxp_sim_journal cmd vxp_detect_xqif
    if {[vxp_sim_scenario xqif_detect_error]} {
        vxp_sim_say "Error: could not read the external-memory configuration"
        shutdown error
    }
    set n 1
    if {[vxp_sim_scenario xqif_bad_line]} {
        vxp_sim_say {set XQIF_BANKS {1 {addr 0xQQ000000 size 0x1000 psize 0x100 esize 0x1000}}}
        incr n
    }
    foreach {start size} [vxp_sim_env_xqif] {
        vxp_sim_say [format {set XQIF_BANKS {%d {addr 0x%08x size 0x%x psize 0x100 esize 0x1000}}} \
                         $n $start $size]
        incr n
    }
    return ""
}
