# Simulated target, the device itself: which die it is, its flash banks, its
# protection state and its flash contents.
#
# The contents of a device live in <state dir>/<die>/flash.srec, holding only
# the bytes ever programmed; every other address reads as erased (0xFF). The
# protection state lives beside it in "protection" (PROTECTED or OPEN), so
# both survive OpenOCD restarts. OpenOCD's own image loader judges every
# programming file, so that the device refuses what a real one refuses; the
# bytes, which OpenOCD has no command to hand out, are converted with
# binutils' objcopy (an ELF file's segments with readelf and srec_cat) and
# handled with the srecord tools (srec_cat, srec_info, srec_cmp).

set ::vxp_sim_current_die generic
set ::vxp_sim_xqif 0

# vxp_sim_use_die <die> [-xqif]: the device of this run; -xqif for the
# target scripts that also configure the external memory.
proc vxp_sim_use_die {die {option ""}} {
    if {![dict exists $::vxp_sim_dies $die]} {
        error "vxp_sim: unknown die '$die'"
    }
    set ::vxp_sim_current_die $die
    set ::vxp_sim_xqif [expr {$option eq "-xqif"}]
    return ""
}

proc vxp_sim_die {key} {
    return [dict get $::vxp_sim_dies $::vxp_sim_current_die $key]
}

proc vxp_sim_family {} {
    return [vxp_sim_die family]
}

proc vxp_sim_mpn {} {
    return [vxp_sim_env VXP_SIM_MPN [vxp_sim_die mpn]]
}

# The banks as the device reports them, in order: {name driver start size}.
# VXP_SIM_BANKS replaces the die's layout ("name:start:size,..."); a flash
# size limit shortens the first real bank; external-memory banks named by
# XQIF_BANKS follow the internal ones.
proc vxp_sim_banks {} {
    set banks [vxp_sim_die banks]
    set custom [vxp_sim_env VXP_SIM_BANKS]
    if {$custom ne ""} {
        set banks {}
        foreach item [split $custom ,] {
            lassign [split [string trim $item] :] name start size
            lappend banks [list $name vxp_sim $start $size]
        }
    }
    set limit [vxp_sim_var FLASH_RESTRICTION_SIZE]
    if {$limit ne "" && [string is integer -strict $limit]} {
        set capped {}
        set done 0
        foreach bank $banks {
            lassign $bank name driver start size
            if {!$done && $driver ne "virtual"} {
                if {$limit < $size} {
                    set size [format 0x%08x $limit]
                }
                set done 1
            }
            lappend capped [list $name $driver $start $size]
        }
        set banks $capped
    }
    set n 0
    foreach {start size} [vxp_sim_xqif_banks] {
        lappend banks [list [string tolower [vxp_sim_die name]].smif$n xqif $start $size]
        incr n
    }
    return $banks
}

# External memory: the banks XQIF_BANKS names; without it, an
# external-memory target script (vxp_sim_use_die -xqif) brings the device's
# own layout, VXP_SIM_XQIF (START:SIZE,...).
proc vxp_sim_xqif_banks {} {
    set result {}
    if {[info exists ::XQIF_BANKS]} {
        foreach {all addr size} [regexp -all -inline \
                {addr (0x[0-9a-fA-F]+) size (0x[0-9a-fA-F]+)} $::XQIF_BANKS] {
            lappend result $addr $size
        }
    } elseif {$::vxp_sim_xqif} {
        foreach {start size} [vxp_sim_env_xqif] {
            lappend result $start $size
        }
    }
    return $result
}

proc vxp_sim_env_xqif {} {
    set result {}
    foreach item [split [vxp_sim_env VXP_SIM_XQIF 0x60000000:0x4000000] ,] {
        set item [string trim $item]
        if {$item ne ""} {
            lassign [split $item :] start size
            lappend result $start $size
        }
    }
    return $result
}

proc vxp_sim_real_banks {} {
    set real {}
    set index 0
    foreach bank [vxp_sim_banks] {
        if {[lindex $bank 1] ne "virtual"} {
            lappend real [list $index {*}$bank]
        }
        incr index
    }
    return $real
}

# OpenOCD's own "flash banks" row format.
proc vxp_sim_report_banks {} {
    set index 0
    foreach bank [vxp_sim_banks] {
        lassign $bank name driver start size
        vxp_sim_say [format {#%d : %s (%s) at 0x%08x, size 0x%08x, buswidth 0, chipwidth 0} \
                         $index $name $driver $start $size]
        incr index
    }
}

# -- protection -------------------------------------------------------------

proc vxp_sim_protection_file {} {
    return [file join [vxp_sim_device_dir] protection]
}

# A fresh device is open, or protected under the scenario "protected"; from
# then on the state file decides, until an un-protect opens the device.
proc vxp_sim_is_protected {} {
    set f [vxp_sim_protection_file]
    if {![file exists $f]} {
        vxp_sim_set_protection [expr {[vxp_sim_scenario protected] ? "PROTECTED" : "OPEN"}]
    }
    set fd [open $f r]
    set state [string trim [read $fd]]
    close $fd
    return [expr {$state eq "PROTECTED"}]
}

proc vxp_sim_set_protection {state} {
    set fd [open [vxp_sim_protection_file] w]
    puts $fd $state
    close $fd
}

proc vxp_sim_require_open {what} {
    if {[vxp_sim_is_protected]} {
        vxp_sim_fail "$what refused: the device is protected"
    }
}

# -- flash contents -------------------------------------------------------

proc vxp_sim_flash_file {} {
    return [file join [vxp_sim_device_dir] flash.srec]
}

proc vxp_sim_image_format {file} {
    set fd [open $file rb]
    set head [read $fd 4]
    close $fd
    if {$head eq "\x7fELF"} {
        return elf
    }
    set first [string index [string trimleft $head] 0]
    if {$first eq ":"} {
        return ihex
    }
    if {[regexp {^S[0-9]} [string trimleft $head]]} {
        return srec
    }
    return binary
}

# Converts a programming file (ELF, Intel HEX, S-record or raw binary) to an
# S-record file, with every address moved up by offset. OpenOCD's loader
# reads the file first: what it refuses (a HEX or S-record file without its
# end record, junk after the end record, an ELF file without program
# headers) fails here with its own words, and where the conversion would
# read the file to other addresses than OpenOCD does, the device refuses it
# too rather than hold bytes a real device would not.
proc vxp_sim_convert_image {file offset out} {
    if {![file isfile $file]} {
        vxp_sim_fail "programming file not found: $file"
    }
    set file [vxp_sim_path $file]
    if {![string is integer -strict $offset] || $offset < 0} {
        vxp_sim_fail "invalid offset: $offset"
    }
    # objcopy would wrap a larger offset into the 32-bit address space.
    if {$offset > 0xffffffff} {
        vxp_sim_fail "offset beyond the 32-bit address space: $offset"
    }
    set format [vxp_sim_image_format $file]
    set loaded [vxp_sim_openocd_image_ranges $file $offset $format]
    if {$format eq "elf"} {
        vxp_sim_convert_elf $file $offset $out
    } else {
        set cmd [list objcopy]
        switch -- $format {
            ihex   { lappend cmd -I ihex }
            srec   { lappend cmd -I srec }
            binary { lappend cmd -I binary }
        }
        lappend cmd -O srec --srec-forceS3
        if {$offset != 0} {
            lappend cmd --change-addresses $offset
        }
        lappend cmd $file $out
        vxp_sim_exec {*}$cmd
    }
    set converted [vxp_sim_ranges $out]
    if {$converted ne $loaded} {
        vxp_sim_fail "vxp_sim: the conversion reads [vxp_sim_format_ranges $converted]\
                      from the programming file, OpenOCD [vxp_sim_format_ranges $loaded]"
    }
}

# An ELF file's bytes as OpenOCD loads them: every loadable segment's file
# contents at its physical address (at its virtual one when the file has
# several and gives all of them physical address 0), moved up by offset.
# objcopy would take the sections instead and leave out what lies between
# them inside a segment, such as a linker's alignment padding.
proc vxp_sim_convert_elf {file offset out} {
    set segments {}
    foreach {all at virtual physical size} [regexp -all -inline -line \
            {^\s*LOAD\s+(0x[0-9a-fA-F]+)\s+(0x[0-9a-fA-F]+)\s+(0x[0-9a-fA-F]+)\s+(0x[0-9a-fA-F]+)} \
            [vxp_sim_exec readelf -lW $file]] {
        if {$size > 0} {
            lappend segments [list $at $virtual $physical $size]
        }
    }
    set use_virtual [expr {[llength $segments] > 1}]
    foreach segment $segments {
        if {[lindex $segment 2] != 0} {
            set use_virtual 0
        }
    }
    set inputs {}
    foreach segment $segments {
        lassign $segment at virtual physical size
        set address [expr {($use_virtual ? $virtual : $physical) + $offset}]
        lappend inputs $file -binary -crop $at [expr {$at + $size}] -offset [expr {$address - $at}]
    }
    if {[llength $inputs] == 0} {
        vxp_sim_fail "the programming file holds no data"
    }
    vxp_sim_exec srec_cat {*}$inputs -o $out -motorola
}

# The address ranges {first last} OpenOCD's loader ("test_image") reads from
# a programming file, adjoining sections joined; its error when it refuses
# the file. OpenOCD prints that error itself as well, as any command's.
proc vxp_sim_openocd_image_ranges {file offset format} {
    set type [dict get {elf elf ihex ihex srec s19 binary bin} $format]
    if {[catch {capture [list test_image $file [format 0x%x $offset] $type]} out]} {
        set message [string trim $out]
        if {$message eq ""} {
            set message "OpenOCD cannot load the programming file"
        }
        vxp_sim_fail $message
    }
    set sections {}
    foreach {all address length} [regexp -all -inline -line \
            {^address (0x[0-9a-fA-F]+) length (0x[0-9a-fA-F]+)} $out] {
        if {$length > 0} {
            lappend sections [list [expr {$address + 0}] [expr {$address + $length - 1}]]
        }
    }
    set ranges {}
    foreach section [lsort -integer -index 0 $sections] {
        lassign $section first last
        if {[llength $ranges] > 0 && [lindex $ranges end 1] + 1 >= $first} {
            if {$last > [lindex $ranges end 1]} {
                lset ranges end 1 $last
            }
        } else {
            lappend ranges $section
        }
    }
    return $ranges
}

proc vxp_sim_format_ranges {ranges} {
    set text {}
    foreach range $ranges {
        lappend text [format 0x%08x-0x%08x {*}$range]
    }
    if {[llength $text] == 0} {
        return "no data"
    }
    return [join $text ", "]
}

# The address ranges {first last} holding data in an S-record file.
proc vxp_sim_ranges {srec} {
    set info [vxp_sim_exec srec_info $srec -motorola]
    set at [string first "Data:" $info]
    if {$at < 0} {
        return {}
    }
    set ranges {}
    foreach {all first last} [regexp -all -inline {([0-9A-Fa-f]+) - ([0-9A-Fa-f]+)} \
                                  [string range $info $at end]] {
        lappend ranges [list [expr {"0x$first" + 0}] [expr {"0x$last" + 0}]]
    }
    return $ranges
}

proc vxp_sim_check_in_flash {ranges} {
    if {[llength $ranges] == 0} {
        vxp_sim_fail "the programming file holds no data"
    }
    foreach range $ranges {
        lassign $range first last
        set inside 0
        foreach bank [vxp_sim_real_banks] {
            lassign $bank index name driver start size
            if {$first >= $start && $last < $start + $size} {
                set inside 1
                break
            }
        }
        if {!$inside} {
            vxp_sim_fail [format "data at 0x%08x-0x%08x lies outside the flash of %s" \
                              $first $last [vxp_sim_die name]]
        }
    }
}

# Replaces the contents within the image's addresses by erased memory.
proc vxp_sim_erase_within {image} {
    set flash [vxp_sim_flash_file]
    if {![file exists $flash]} {
        return
    }
    set tmp $flash.tmp
    vxp_sim_exec srec_cat $flash -motorola -exclude -within $image -motorola \
        -o $tmp -motorola
    file rename -force $tmp $flash
}

proc vxp_sim_write_image {image} {
    set flash [vxp_sim_flash_file]
    set tmp $flash.tmp
    set inputs [list $image -motorola]
    if {[file exists $flash]} {
        lappend inputs $flash -motorola
    }
    vxp_sim_exec srec_cat {*}$inputs -o $tmp -motorola
    file rename -force $tmp $flash
}

proc vxp_sim_erase_all {} {
    file delete -force [vxp_sim_flash_file]
}

# Compares the image with the device; with verify ranges only the image's
# bytes inside them count. Returns "" when equal, else what differs.
proc vxp_sim_compare {image ranges} {
    set dir [vxp_sim_device_dir]
    set subject $image
    if {[llength $ranges] > 0} {
        set subject [file join $dir verify.srec]
        set crop {}
        foreach r $ranges {
            lassign $r start size
            lappend crop $start [expr {$start + $size}]
        }
        vxp_sim_exec srec_cat $image -motorola -crop {*}$crop -o $subject -motorola
    }
    if {[llength [vxp_sim_ranges $subject]] == 0} {
        vxp_sim_say "Warn : nothing of the image lies in the ranges to verify"
        return ""
    }
    set flash [vxp_sim_flash_file]
    if {[file exists $flash]} {
        set device [list $flash -motorola -crop -within $subject -motorola \
                        -fill 0xFF -within $subject -motorola]
    } else {
        set device [list -generate -within $subject -motorola -constant 0xFF]
    }
    if {[catch {exec srec_cmp $subject -motorola {*}$device 2>@1} out]} {
        if {[string match *differ* $out]} {
            return "contents differ from the programming file"
        }
        error "srec_cmp failed: $out"
    }
    return ""
}

# Writes the raw bytes of one bank, erased bytes included, to file.
proc vxp_sim_dump_bank {start size file} {
    set end [expr {$start + $size}]
    set flash [vxp_sim_flash_file]
    if {[file exists $flash]} {
        set input [list $flash -motorola -crop $start $end -fill 0xFF $start $end]
    } else {
        set input [list -generate $start $end -constant 0xFF]
    }
    vxp_sim_exec srec_cat {*}$input -offset [expr {-$start}] -o $file -binary
}
