// The TA and loader system-call tables and their dispatch.
#include <arm64.h>
#include <kernel/arch_scall.h>
#include <kernel/ldelf_syscalls.h>
#include <kernel/scall.h>
#include <kernel/thread.h>
#include <kernel/user_access.h>
#include <ldelf.h>
#include <tee/tee_svc.h>
#include <tee/tee_svc_cryp.h>
#include <tee/tee_svc_storage.h>
#include <tee_api_defines.h>
#include <tee_syscall_numbers.h>
#include <util.h>

// Through void (*)(void): every service has its own signature.
#define NOT_SUPPORTED SYSCALL_ENTRY(syscall_not_supported)

// Turns a system call trapped from user mode into a call of the matching kernel service. Two
// tables, one for TAs and one for the loader, are indexed directly by call number and share one
// dispatcher. The dispatcher picks the number from the saved registers, looks up the function and
// leaves the result in x0. Its return value sets the return and panic calls apart from the others.
// This function answers for numbers that have no service.
TEE_Result syscall_not_supported(void)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

// The position of an entry is its call number, so nothing may be inserted, removed or reordered
// without changing the numbers user code relies on. A withdrawn call keeps its slot.
static const struct syscall_entry tee_syscall_table[] = {
	SYSCALL_ENTRY(syscall_sys_return),
	SYSCALL_ENTRY(syscall_log),
	SYSCALL_ENTRY(syscall_panic),
	SYSCALL_ENTRY(syscall_get_property),
	SYSCALL_ENTRY(syscall_get_property_name_to_index),
	SYSCALL_ENTRY(syscall_open_ta_session),
	SYSCALL_ENTRY(syscall_close_ta_session),
	SYSCALL_ENTRY(syscall_invoke_ta_command),
	SYSCALL_ENTRY(syscall_check_access_rights),
	SYSCALL_ENTRY(syscall_get_cancellation_flag),
	SYSCALL_ENTRY(syscall_unmask_cancellation),
	SYSCALL_ENTRY(syscall_mask_cancellation),
	SYSCALL_ENTRY(syscall_wait),
	SYSCALL_ENTRY(syscall_get_time),
	SYSCALL_ENTRY(syscall_set_ta_time),
	SYSCALL_ENTRY(syscall_cryp_state_alloc),
	SYSCALL_ENTRY(syscall_cryp_state_copy),
	SYSCALL_ENTRY(syscall_cryp_state_free),
	SYSCALL_ENTRY(syscall_hash_init),
	SYSCALL_ENTRY(syscall_hash_update),
	SYSCALL_ENTRY(syscall_hash_final),
	SYSCALL_ENTRY(syscall_cipher_init),
	SYSCALL_ENTRY(syscall_cipher_update),
	SYSCALL_ENTRY(syscall_cipher_final),
	SYSCALL_ENTRY(syscall_cryp_obj_get_info),
	SYSCALL_ENTRY(syscall_cryp_obj_restrict_usage),
	SYSCALL_ENTRY(syscall_cryp_obj_get_attr),
	SYSCALL_ENTRY(syscall_cryp_obj_alloc),
	SYSCALL_ENTRY(syscall_cryp_obj_close),
	SYSCALL_ENTRY(syscall_cryp_obj_reset),
	SYSCALL_ENTRY(syscall_cryp_obj_populate),
	SYSCALL_ENTRY(syscall_cryp_obj_copy),
	SYSCALL_ENTRY(syscall_cryp_derive_key),
	SYSCALL_ENTRY(syscall_cryp_random_number_generate),
	SYSCALL_ENTRY(syscall_authenc_init),
	SYSCALL_ENTRY(syscall_authenc_update_aad),
	SYSCALL_ENTRY(syscall_authenc_update_payload),
	SYSCALL_ENTRY(syscall_authenc_enc_final),
	SYSCALL_ENTRY(syscall_authenc_dec_final),
	SYSCALL_ENTRY(syscall_asymm_operate),
	SYSCALL_ENTRY(syscall_asymm_verify),
	SYSCALL_ENTRY(syscall_storage_obj_open),
	SYSCALL_ENTRY(syscall_storage_obj_create),
	SYSCALL_ENTRY(syscall_storage_obj_del),
	SYSCALL_ENTRY(syscall_storage_obj_rename),
	SYSCALL_ENTRY(syscall_storage_alloc_enum),
	SYSCALL_ENTRY(syscall_storage_free_enum),
	SYSCALL_ENTRY(syscall_storage_reset_enum),
	SYSCALL_ENTRY(syscall_storage_start_enum),
	SYSCALL_ENTRY(syscall_storage_next_enum),
	SYSCALL_ENTRY(syscall_storage_obj_read),
	SYSCALL_ENTRY(syscall_storage_obj_write),
	SYSCALL_ENTRY(syscall_storage_obj_trunc),
	SYSCALL_ENTRY(syscall_storage_obj_seek),
	SYSCALL_ENTRY(syscall_obj_generate_key),
	// The withdrawn secure-element calls, 55 to 69.
	NOT_SUPPORTED, NOT_SUPPORTED, NOT_SUPPORTED, NOT_SUPPORTED, NOT_SUPPORTED,
	NOT_SUPPORTED, NOT_SUPPORTED, NOT_SUPPORTED, NOT_SUPPORTED, NOT_SUPPORTED,
	NOT_SUPPORTED, NOT_SUPPORTED, NOT_SUPPORTED, NOT_SUPPORTED, NOT_SUPPORTED,
	// TEE_SCN_CACHE_OPERATION
	NOT_SUPPORTED,
};

// The size check catches a missing or extra entry, and the next line pins the numbers around the
// withdrawn range. Neither notices two entries that were swapped.
static_assert(ARRAY_SIZE(tee_syscall_table) == TEE_SCN_MAX + 1);
static_assert(TEE_SCN_CRYP_OBJ_GENERATE_KEY == 54 && TEE_SCN_CACHE_OPERATION == 70);

// Numbered separately from the TA table: call 3 maps memory here but reads a property there.
static const struct syscall_entry ldelf_syscall_table[] = {
	SYSCALL_ENTRY(syscall_sys_return),
	SYSCALL_ENTRY(syscall_log),
	SYSCALL_ENTRY(syscall_panic),
	SYSCALL_ENTRY(ldelf_syscall_map_zi),
	SYSCALL_ENTRY(ldelf_syscall_unmap),
	SYSCALL_ENTRY(ldelf_syscall_open_bin),
	SYSCALL_ENTRY(ldelf_syscall_close_bin),
	SYSCALL_ENTRY(ldelf_syscall_map_bin),
	SYSCALL_ENTRY(ldelf_syscall_copy_from_bin),
	SYSCALL_ENTRY(ldelf_syscall_set_prot),
	SYSCALL_ENTRY(ldelf_syscall_remap),
	SYSCALL_ENTRY(ldelf_syscall_gen_rnd_num),
};

static_assert(ARRAY_SIZE(ldelf_syscall_table) == LDELF_SCN_MAX + 1);
// scall_dispatch compares against the TEE_SCN names for both tables, so the loader's return and
// panic numbers must be the same.
static_assert(LDELF_RETURN == TEE_SCN_RETURN && LDELF_LOG == TEE_SCN_LOG &&
	      LDELF_PANIC == TEE_SCN_PANIC);

static bool is_aarch32(const struct thread_scall_regs *regs)
{
	return regs->spsr & SPSR_MODE_RW_32;
}

// The entry of scn, or syscall_not_supported past the table. The index is
// clamped without a branch and the choice fenced, so a mispredicted bound
// never reaches past the table.
static syscall_t get_syscall_func(size_t scn, const struct syscall_entry *table, size_t num)
{
	size_t in_range = scn < num;
	// Negating 1 gives all ones and negating 0 gives 0. With 71 entries, number 5 keeps index 5,
	// while number 75 becomes index 0.
	size_t idx = scn & -in_range;
	syscall_t fn = NULL;

	// Hides the value of idx from the compiler, which could otherwise turn the mask back into a
	// branch.
	__asm__ volatile("" : "+r"(idx));
	fn = table[idx].fn;
	// Without this second mask, an out-of-range number would run entry 0, the return call. It
	// becomes null instead, and the last line swaps in syscall_not_supported.
	fn = (syscall_t)((uintptr_t)fn & -(uintptr_t)in_range);
	// Keeps later instructions from using a pointer that was chosen on a wrongly predicted value.
	csdb();
	return fn ? fn : (syscall_t)syscall_not_supported;
}

bool scall_dispatch(struct thread_scall_regs *regs, const struct syscall_entry *table, size_t num)
{
	size_t scn = 0;

	bb_reset();
	if (is_aarch32(regs)) {
		// r6 counts the arguments on the caller's stack.
		if ((uint32_t)regs->x6 > TEE_SVC_MAX_ARGS) {
			// Refused before any service runs. The result is true, as for an ordinary call that
			// failed.
			regs->x0 = TEE_ERROR_GENERIC;
			return true;
		}
		// A 32-bit caller controls only the low half of the register, so the upper half is
		// dropped.
		scn = (uint32_t)regs->x7;
	} else {
		// Kept at full width: 0x100000005 is past the table and is not mistaken for call 5.
		scn = regs->x8;
	}
	regs->x0 = scall_do_call(regs, get_syscall_func(scn, table, num));
	// Tests the number as the caller gave it, not the clamped index, so an unknown call that was
	// clamped to 0 is not taken for a return.
	return scn != TEE_SCN_RETURN && scn != TEE_SCN_PANIC;
}

bool scall_handle_user_ta(struct thread_scall_regs *regs)
{
	return scall_dispatch(regs, tee_syscall_table, ARRAY_SIZE(tee_syscall_table));
}

bool scall_handle_ldelf(struct thread_scall_regs *regs)
{
	return scall_dispatch(regs, ldelf_syscall_table, ARRAY_SIZE(ldelf_syscall_table));
}
