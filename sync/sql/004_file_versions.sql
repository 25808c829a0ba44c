-- Each file as it was sent: its size, its SHA-256 and its change time on the line's file clock,
-- so that a file that changes afterwards is noticed. A task file that changes after it was sent
-- is stored again as the next version of its run, beside the earlier ones; readers see the
-- newest version of every run (what the line said last), marked as changed. A picture that
-- changes is replaced by its new whole version. And when the database last received rows of a
-- line, by the database's own clock, so that no line's clock can keep it from looking silent.

ALTER TABLE k6_store.run
    ADD COLUMN version integer NOT NULL DEFAULT 1,
    ADD COLUMN file_bytes bigint,
    ADD COLUMN sha256 bytea,
    ADD COLUMN file_changed_ns bigint;
ALTER TABLE k6_store.run DROP CONSTRAINT run_line_id_task_file_key;
ALTER TABLE k6_store.run ADD CONSTRAINT run_file_version UNIQUE (line_id, task_file, version);

-- The ranges a run's values have, for every row from now on (rows stored before are left as
-- they are).
ALTER TABLE k6_store.run ADD CONSTRAINT run_in_range CHECK (version >= 1 AND copies >= 0
    AND sheets >= 0 AND ng >= 0 AND running_seconds >= 0 AND ended_at >= started_at) NOT VALID;
ALTER TABLE k6_store.run_station ADD CONSTRAINT run_station_in_range CHECK (station BETWEEN 1
    AND 96 AND sheets >= 0 AND ng >= 0) NOT VALID;

ALTER TABLE k6_store.picture
    ADD COLUMN sha256 bytea,
    ADD COLUMN file_changed_ns bigint;
UPDATE k6_store.picture SET sha256 = sha256(jpeg);

ALTER TABLE k6_store.line ADD COLUMN rows_received_at timestamptz;
UPDATE k6_store.line SET rows_received_at = last_contact;

-- The newest version of every run.
CREATE VIEW k6_store.current_run AS
SELECT r.*
FROM k6_store.run r
WHERE NOT EXISTS (
    SELECT 1 FROM k6_store.run n
    WHERE n.line_id = r.line_id AND n.task_file = r.task_file AND n.version > r.version);

CREATE OR REPLACE VIEW k6.lines AS
SELECT l.name AS line, l.last_contact, l.newest_row_at, l.line_id,
       l.refused_at, l.refused_identity,
       (SELECT lr.role_name FROM k6_store.line_roles lr WHERE lr.line_id = l.line_id) AS role_name,
       l.rows_received_at
FROM k6_store.line l;

-- The line's sign of life after a pass, the newest moment among what it sent, and, when it
-- sent rows, the database's own time of receiving them.
CREATE FUNCTION k6_store.line_contact(newest timestamp, sent_rows boolean) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    UPDATE k6_store.line SET last_contact = now(),
        newest_row_at = greatest(newest_row_at, newest),
        rows_received_at = CASE WHEN sent_rows THEN now() ELSE rows_received_at END
    WHERE line_id = (SELECT lr.line_id FROM k6_store.line_roles lr
                     WHERE lr.role_name = session_user)
$$;

CREATE OR REPLACE VIEW k6.run_summary AS
SELECT l.name AS line, r.task_file, r.customer, r.order_no, r.product, r.operator, r.copies,
       r.started_at, r.ended_at, r.sheets, r.ng,
       r.run_id, r.running_seconds, r.work_date, r.copies_text,
       r.version, r.version > 1 AS changed
FROM k6_store.current_run r
JOIN k6_store.line l ON l.line_id = r.line_id;

CREATE OR REPLACE VIEW k6.run_station AS
SELECT l.name AS line, r.task_file, s.station, s.sheets, s.ng,
       r.run_id, s.position
FROM k6_store.run_station s
JOIN k6_store.current_run r ON r.run_id = s.run_id
JOIN k6_store.line l ON l.line_id = r.line_id;

CREATE OR REPLACE VIEW k6.picture_index AS
SELECT l.name AS line, p.file_name, p.station, p.taken_at, p.seq, p.kind,
       r.task_file AS run_task_file, p.bytes,
       p.picture_id, p.result_code, r.run_id
FROM k6_store.picture p
JOIN k6_store.line l ON l.line_id = p.line_id
LEFT JOIN LATERAL (
    SELECT rr.task_file, rr.run_id
    FROM k6_store.current_run rr
    WHERE rr.line_id = p.line_id
      AND rr.started_at <= date_trunc('second', p.taken_at)
      AND rr.ended_at >= date_trunc('second', p.taken_at)
    ORDER BY rr.started_at DESC
    LIMIT 1) r ON true;

-- Every version of every run, the earlier ones too: what the line said when, and since which
-- version it holds what.
CREATE VIEW k6.run_versions AS
SELECT l.name AS line, r.task_file, r.version, r.sent_at, r.started_at, r.ended_at, r.sheets,
       r.ng, r.file_bytes, r.sha256, r.run_id,
       NOT EXISTS (SELECT 1 FROM k6_store.run n WHERE n.line_id = r.line_id
                   AND n.task_file = r.task_file AND n.version > r.version) AS current
FROM k6_store.run r
JOIN k6_store.line l ON l.line_id = r.line_id;
GRANT SELECT ON k6.run_versions TO k6_reader;

-- A picture whose file changed after it was sent: its new whole version takes the place of the
-- one the database holds, in one statement, for the login's own line only (a line role may
-- neither update nor delete). True when the new version is in (also when it already was);
-- false when the database no longer holds the version the caller replaces. The new row gets
-- a new picture_id, so that nothing cached under the old one stands for the new picture.
CREATE FUNCTION k6_store.replace_picture(p_file text, p_taken timestamp, p_old_sha256 bytea,
    p_kind text, p_station integer, p_result_code integer, p_seq integer, p_jpeg bytea,
    p_sha256 bytea, p_changed_ns bigint)
RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    own integer := (SELECT lr.line_id FROM k6_store.line_roles lr
                    WHERE lr.role_name = session_user);
BEGIN
    IF own IS NULL THEN
        RAISE EXCEPTION 'the login % feeds no line of this database', session_user;
    END IF;
    IF EXISTS (SELECT 1 FROM k6_store.picture p WHERE p.line_id = own
               AND p.file_name = p_file AND p.taken_at = p_taken AND p.sha256 = p_sha256) THEN
        RETURN true;
    END IF;
    DELETE FROM k6_store.picture p WHERE p.line_id = own AND p.file_name = p_file
        AND p.taken_at = p_taken AND p.sha256 IS NOT DISTINCT FROM p_old_sha256;
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    INSERT INTO k6_store.picture (line_id, file_name, kind, station, result_code, taken_at, seq,
        bytes, jpeg, sha256, file_changed_ns)
    VALUES (own, p_file, p_kind, p_station, p_result_code, p_taken, p_seq,
        octet_length(p_jpeg), p_jpeg, p_sha256, p_changed_ns);
    RETURN true;
END $$;

REVOKE ALL ON FUNCTION k6_store.line_contact(timestamp, boolean),
    k6_store.replace_picture(text, timestamp, bytea, text, integer, integer, integer, bytea,
        bytea, bigint) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION k6_store.line_contact(timestamp, boolean),
    k6_store.replace_picture(text, timestamp, bytea, text, integer, integer, integer, bytea,
        bytea, bigint) TO k6_line;
