// Start-up functions collected at link time into the preinit, init and final arrays.
#pragma once
#include <scattered_array.h>
#include <tee_api_types.h>

struct initcall {
	TEE_Result (*func)(void);
};

// Call order of every start-up function of the system, by name. A function
// is registered with the macro of its array; its place comes from this table,
// so the boot order reads in one place whatever file defines the function.
#define INITCALL_ORDER_mobj_mapped_shm_init 10100

#define INITCALL_ORDER_initialize_bsec 10100
#define INITCALL_ORDER_clk_dt_probe 10200
#define INITCALL_ORDER_register_time_source 10300
#define INITCALL_ORDER_init_debug 10400
#define INITCALL_ORDER_provisioning_probe 10500
#define INITCALL_ORDER_probe_dt_drivers_early 10600
#define INITCALL_ORDER_platform_banner 10700
#define INITCALL_ORDER_check_ta_store 10800
#define INITCALL_ORDER_early_ta_init 10900
#define INITCALL_ORDER_verify_pseudo_tas_conformance 11000
#define INITCALL_ORDER_mobj_init 11100
#define INITCALL_ORDER_default_mobj_init 11200
#define INITCALL_ORDER_tee_cryp_init 11300
#define INITCALL_ORDER_tee_fs_init_key_manager 11400
#define INITCALL_ORDER_vask_cpu_initcall 11500
#define INITCALL_ORDER_probe_dt_drivers 11600
#define INITCALL_ORDER_vask_hse_monitoring 11700
#define INITCALL_ORDER_mirel_scmi_server_init 11800
#define INITCALL_ORDER_rcc_rif_config 11900
#define INITCALL_ORDER_ipcc_mailbox_test 12000
#define INITCALL_ORDER_ftmn_boot_tests 12100
#define INITCALL_ORDER_vask_rng_release 12200
#define INITCALL_ORDER_regulator_core_cleanup 12300
#define INITCALL_ORDER_release_regulator_pending_lists 12400
#define INITCALL_ORDER_release_cached_node_info 12500
#define INITCALL_ORDER_release_probe_lists 12600

#define INITCALL_ORDER_release_external_dt 10100
#define INITCALL_ORDER_init_multi_core_panic_handler 10200
#define INITCALL_ORDER_scmi_server_initialize 10300

#define __define_initcall(array, order, fn) \
	SCATTERED_ARRAY_DEFINE_ITEM_ORDERED(array, order, struct initcall) = { .func = (fn) }
#define __define_initcall1(array, order, fn) __define_initcall(array, order, fn)

#define preinitcall(fn) __define_initcall1(preinitcall, INITCALL_ORDER_##fn, fn)
#define initcall(fn) __define_initcall1(initcall, INITCALL_ORDER_##fn, fn)
#define finalcall(fn) __define_initcall1(finalcall, INITCALL_ORDER_##fn, fn)

extern "C" {
void call_preinitcalls(void);
void call_initcalls(void);
void call_finalcalls(void);
// Calls every entry of [begin, end), logging "<what> __text_start + 0x%08lx
// failed" for each entry that fails and going on with the next.
void call_initcall_range(const struct initcall *begin, const struct initcall *end,
			 const char *what);
}
