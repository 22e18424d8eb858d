-- One reading of an e-mail address for every route that takes one: sign-up and recovery read it
-- in the server (validEmailAddress), invitations here, by the same rule. At most 255 bytes, one '@'
-- with something before it and a dot inside what follows, and no control character (C0, DEL, C1),
-- blank of any width, line or paragraph separator or invisible formatting character (soft hyphen,
-- zero-width characters, direction marks and overrides, word joiners, byte-order mark) anywhere.
-- An address is taken as sent: one with blanks around it is refused, as sign-up refuses it (the
-- application trims what was typed before sending).
create function public.email_address_valid(p_email text) returns boolean
language sql immutable set search_path = pg_catalog as $$
  select p_email is not null and octet_length(p_email) <= 255
     and p_email ~ '^[^@]+@[^@]+\.[^@]+$'
     and p_email !~ '[\x01-\x20\x7f-\xa0\xad\u1680\u180e\u2000-\u200f\u2028-\u202f\u205f-\u2064\u2066-\u206f\u3000\ufeff]'
$$;

create or replace function public.invite_company_user_for(p_caller uuid, p_company_id uuid, p_email text, p_first_name text,
                                                          p_last_name text, p_role text, p_permissions jsonb) returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_caller_role text := public.company_role_of(p_company_id, p_caller);
  v_email text := lower(p_email);
  v_permissions jsonb;
  v_invitation uuid;
begin
  if v_caller_role is null or v_caller_role not in ('owner', 'admin') then
    raise exception 'Solo il proprietario o un amministratore può invitare utenti.' using errcode = '42501';
  end if;
  if p_role is null or p_role not in ('admin', 'technical_manager', 'technician', 'office', 'viewer') then
    raise exception 'Ruolo non valido.' using errcode = '22023';
  end if;
  if p_role = 'admin' and v_caller_role <> 'owner' then
    raise exception 'Solo il proprietario può nominare un amministratore.' using errcode = '42501';
  end if;
  if not public.email_address_valid(p_email) then
    raise exception 'Indirizzo email non valido.' using errcode = '22023';
  end if;
  v_permissions := public.invitation_permission_row(p_role, p_permissions);
  if jsonb_typeof(v_permissions -> 'feature_permissions') <> 'object' then
    raise exception 'Permessi non validi.' using errcode = '22023';
  end if;
  if exists (select 1 from public.company_members m join auth.users u on u.id = m.user_id
             where m.company_id = p_company_id and lower(u.email) = v_email and m.active) then
    raise exception 'L’utente fa già parte dell’azienda.' using errcode = '23505';
  end if;
  if exists (select 1 from public.company_members m join auth.users u on u.id = m.user_id
             where m.company_id = p_company_id and lower(u.email) = v_email and m.role = 'owner') then
    raise exception 'Il proprietario non può essere modificato.' using errcode = '42501';
  end if;

  -- A new invitation replaces an earlier pending one for the same address.
  update public.company_invitations set status = 'cancelled', cancelled_at = now()
  where company_id = p_company_id and lower(email) = v_email and status = 'pending';
  insert into public.company_invitations (company_id, email, first_name, last_name, role, permissions, invited_by)
  values (p_company_id, v_email, nullif(btrim(p_first_name), ''), nullif(btrim(p_last_name), ''), p_role,
          v_permissions, p_caller)
  returning id into v_invitation;
  return jsonb_build_object('status', 'invited', 'invitation_id', v_invitation);
end
$$;

create or replace function public.self_ticketing_reserve_invitation(p_company_id uuid, p_customer_id uuid, p_email text)
returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_email text := lower(p_email);
  v_account public.self_ticketing_accounts;
begin
  if not public.email_address_valid(p_email) then
    raise exception 'invalid_email' using errcode = 'P0001';
  end if;
  perform public.self_ticketing_require_accounts(p_company_id, p_customer_id);
  if not public.self_ticketing_contract_active(p_customer_id) then
    raise exception 'active_contract_required' using errcode = 'P0001';
  end if;
  select a.* into v_account from public.self_ticketing_accounts a
  where a.company_id = p_company_id and a.customer_id = p_customer_id and a.email = v_email
  for update;
  if v_account.status = 'active' then
    raise exception 'account_already_active' using errcode = 'P0001';
  end if;
  if v_account.sent_at is not null and v_account.sent_at > now() - interval '2 minutes' then
    raise exception 'invite_rate_limited' using errcode = 'P0001';
  end if;
  insert into public.self_ticketing_accounts as a (company_id, customer_id, email, invited_by)
  values (p_company_id, p_customer_id, v_email, auth.uid())
  on conflict (company_id, customer_id, email) do update set
    status = 'invited', invited_at = now(), reserved_until = now() + interval '7 days', sent_at = null,
    invited_by = auth.uid(), user_id = null, activated_at = null, revoked_at = null
  returning a.* into v_account;
  return jsonb_build_object(
    'accountId', v_account.id, 'email', v_account.email,
    'companyName', (select co.name from public.companies co where co.id = p_company_id),
    'customerName', (select public.self_ticketing_customer_name(c) from public.customers c where c.id = p_customer_id));
end
$$;
